// "保存到本地" and "导出为 CSV…" on the window: on the context menus of the lists whose right
// click is free and of the player, and Ctrl+S on the selected row of the list shown;
// "保存全部到本地" and Ctrl+Shift+S on the works list.
#pragma once

#include <functional>

#include "features/saving/media_save_item.h"
#include "features/ui/ui_host.h"

class QAction;

namespace trelvano {

class MainWindow;

// One routine per gesture; an empty routine leaves its gesture out.
struct SaveGestureHandlers {
    std::function<void(ListControl)> saveRow;  // the list's current row
    std::function<void()> saveNowPlaying;      // the player's item
    std::function<void()> exportWorksCsv;      // the works list as CSV
    std::function<void()> saveAllWorks;        // every row of the works list
};

// The actions the window carries, for whoever needs to reach them (tests among them).
struct SaveActions {
    QAction* saveRow = nullptr;         // on five list menus; Ctrl+S anywhere in the window
    QAction* saveNowPlaying = nullptr;  // on the player's menu
    QAction* exportWorksCsv = nullptr;  // on the works list's menu
    QAction* saveAllWorks = nullptr;    // on the works list's menu; Ctrl+Shift+S in that list
};

// kVideoList keeps its own right click; its rows are saved with Ctrl+S.
SaveActions ConnectSaveGestures(MainWindow& window, const SaveGestureHandlers& handlers);

}  // namespace trelvano
