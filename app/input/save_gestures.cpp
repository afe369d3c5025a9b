// Which menu and which key raise a save or the CSV export.
#include "app/input/save_gestures.h"

#include <QAction>
#include <QTabWidget>
#include <QTreeWidget>
#include <optional>
#include <utility>

#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "features/ui/window_roles.h"

namespace trelvano {
namespace {

// The list on the page the tab control shows; none on the share-link page.
std::optional<ListControl> ShownList(const MainWindow& window) {
    const QWidget* page = window.Pages()->currentWidget();
    for (ListControl list : kAllLists) {
        if (page != nullptr && page->isAncestorOf(window.List(list))) {
            return list;
        }
    }
    return std::nullopt;
}

QAction* MakeAction(QWidget* owner, const char* caption, std::function<void()> handler) {
    auto* action = new QAction(QString::fromUtf8(caption), owner);
    QObject::connect(action, &QAction::triggered, owner, [handler = std::move(handler)] {
        if (handler) {
            handler();
        }
    });
    return action;
}

}  // namespace

SaveActions ConnectSaveGestures(MainWindow& window, const SaveGestureHandlers& handlers) {
    SaveActions actions;
    // A right click on a row makes it current first, so the row saved is the one under the
    // pointer; the action then saves the current row of the list shown.
    MainWindow* w = &window;
    actions.saveRow = MakeAction(&window, "保存到本地", [w, save = handlers.saveRow] {
        if (const std::optional<ListControl> list = ShownList(*w); list && save) {
            save(*list);
        }
    });
    actions.saveRow->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    actions.saveRow->setShortcutContext(Qt::WindowShortcut);
    window.addAction(actions.saveRow);
    for (ListControl list : kAllLists) {
        if (list == kVideoList) {
            continue;  // its right click opens the video page
        }
        QTreeWidget* widget = window.List(list);
        widget->setContextMenuPolicy(Qt::ActionsContextMenu);
        widget->addAction(actions.saveRow);
    }

    actions.exportWorksCsv = MakeAction(&window, "导出为 CSV…", handlers.exportWorksCsv);
    window.List(kUserWorksList)->addAction(actions.exportWorksCsv);

    actions.saveAllWorks = MakeAction(&window, "保存全部到本地", handlers.saveAllWorks);
    actions.saveAllWorks->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    actions.saveAllWorks->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window.List(kUserWorksList)->addAction(actions.saveAllWorks);

    actions.saveNowPlaying = MakeAction(&window, "保存到本地", handlers.saveNowPlaying);
    window.Player()->AddContextAction(actions.saveNowPlaying);
    return actions;
}

}  // namespace trelvano
