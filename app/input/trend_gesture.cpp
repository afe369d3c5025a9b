// The trend gesture: a menu entry and a key.
#include "app/input/trend_gesture.h"

#include <QAction>
#include <QTabWidget>
#include <QTreeWidget>
#include <utility>

#include "app/window/main_window.h"
#include "features/ui/window_roles.h"

namespace trelvano {

// One action, owned by the window, serves both the key and the menus. Which list is meant is
// worked out only when it fires, from the page then showing, so on a page with none of the four
// lists `open` is not called.
QAction* ConnectTrendGesture(MainWindow& window, std::function<void(ListControl list)> open) {
    auto* action = new QAction(QStringLiteral("查看走势"), &window);
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    action->setShortcutContext(Qt::WindowShortcut);
    MainWindow* w = &window;
    QObject::connect(action, &QAction::triggered, &window, [w, open = std::move(open)] {
        const QWidget* page = w->Pages()->currentWidget();
        for (ListControl list : {kHotTopicsList, kRisingTopicsList, kVideoList, kHotSongsList}) {
            if (page != nullptr && page->isAncestorOf(w->List(list)) && open) {
                open(list);
            }
        }
    });
    // The window must carry the action itself, or Ctrl+T would not be heard on the video page,
    // whose list is left out below.
    window.addAction(action);
    for (ListControl list : {kHotTopicsList, kRisingTopicsList, kHotSongsList}) {
        QTreeWidget* widget = window.List(list);
        // Without this policy the list would not show its actions as a menu.
        widget->setContextMenuPolicy(Qt::ActionsContextMenu);
        widget->addAction(action);
    }
    return action;
}

}  // namespace trelvano
