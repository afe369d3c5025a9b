// Binds the gestures of MainWindow to what answers them.
#pragma once

#include <functional>

#include "features/ui/ui_host.h"

namespace trelvano {

class MainController;
class MainWindow;

// One routine per gesture; an empty routine leaves its gesture unanswered.
struct GestureHandlers {
    std::function<void()> windowCreated;
    std::function<void()>
        refresh;  // double-click on WindowButton::Refresh; a single click does nothing
    std::function<void()> goDownload;     // click on WindowButton::Download
    std::function<void()> openVideoPage;  // right click on a row of the video billboard
    std::function<void(ListControl)> listDoubleClicked;  // double-click on a row of a list
    std::function<void()> playShareLink;                 // WindowButton::PlayShareLink
    std::function<void()> batchAddShareLinks;            // WindowButton::BatchAdd
    std::function<void()> listUserWorks;                 // WindowButton::UserWorks
    std::function<void()> exportUserWorks;               // WindowButton::ExportWorks
};

GestureHandlers HandlersFor(MainController& controller);

// Also binds the keys: Return on a row answers as a double-click on it, Space plays or pauses,
// F11 switches the picture to full screen and back, Ctrl+F finds in the list shown.
void ConnectGestures(MainWindow& window, const GestureHandlers& handlers);

}  // namespace trelvano
