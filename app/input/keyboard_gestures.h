// Keys that answer as the mouse does: Return or Enter on a list row plays it as a double-click
// would, Space plays or pauses while a list or the player has the focus, and F11 switches the
// player's picture to full screen and back, as a double-click on the picture does.
#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;

namespace trelvano {

class MainWindow;
// Declared in features/ui/ui_host.h, which the meta-object compiler cannot read.
enum class ListControl;

class KeyboardGestures : public QObject {
    Q_OBJECT
  public:
    // `playRow` answers Return on a row; empty leaves the key to the list.
    KeyboardGestures(MainWindow& window, std::function<void(ListControl)> playRow);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool OnListKey(ListControl list, QKeyEvent* event);
    bool OnPlayerKey(QKeyEvent* event);
    void WatchPlayerPart(QObject* part);
    void ToggleFullScreen();

    MainWindow& window_;
    std::function<void(ListControl)> playRow_;
};

}  // namespace trelvano
