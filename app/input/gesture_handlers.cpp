// Which signal of which control raises which gesture.
#include "app/input/gesture_handlers.h"

#include <QPushButton>
#include <QTreeWidget>
#include <utility>

#include "app/input/find_gestures.h"
#include "app/input/keyboard_gestures.h"
#include "app/window/double_click_button.h"
#include "app/window/main_window.h"
#include "features/main_controller.h"
#include "features/ui/window_roles.h"

namespace trelvano {

namespace {

// Links the window's signals to routines in two steps: HandlersFor wraps a controller's methods in
// a set of routines, and ConnectGestures attaches such a set to the controls. An empty routine
// gets no connection, because calling an empty std::function throws. The connections hold copies
// of the routines, so the set itself may be discarded afterwards, and later changes to it have no
// effect.
void OnClick(QPushButton* button, std::function<void()> handler) {
    if (handler) {
        QObject::connect(button, &QPushButton::clicked, button,
                         [handler = std::move(handler)] { handler(); });
    }
}

}  // namespace

// The routines keep a plain pointer, so the controller must outlive every signal that can still
// reach them. The fields must be named in the order in which the struct declares them.
GestureHandlers HandlersFor(MainController& controller) {
    MainController* c = &controller;
    return {
        .windowCreated = [c] { c->OnWindowCreated(); },
        .refresh = [c] { c->OnRefresh(); },
        .goDownload = [c] { c->OnGoDownload(); },
        .openVideoPage = [c] { c->OnOpenVideoPage(); },
        .listDoubleClicked = [c](ListControl list) { c->OnListDoubleClicked(list); },
        .playShareLink = [c] { c->OnPlayShareLink(); },
        .batchAddShareLinks = [c] { c->OnBatchAddShareLinks(); },
        .listUserWorks = [c] { c->OnListUserWorks(); },
        .exportUserWorks = [c] { c->OnExportUserWorks(); },
    };
}

void ConnectGestures(MainWindow& window, const GestureHandlers& handlers) {
    // Neither object is lost: both make the window their parent, which deletes them. Qt calls the
    // filter installed last first, so for a key on a list FindGestures decides before
    // KeyboardGestures does.
    new KeyboardGestures(window, handlers.listDoubleClicked);
    new FindGestures(window);
    if (handlers.windowCreated) {
        QObject::connect(&window, &MainWindow::created, &window,
                         [handler = handlers.windowCreated] { handler(); });
    }
    if (handlers.refresh) {
        QObject::connect(window.RefreshButton(), &DoubleClickButton::doubleClicked,
                         window.RefreshButton(), [handler = handlers.refresh] { handler(); });
    }
    OnClick(window.Button(WindowButton::Download), handlers.goDownload);
    OnClick(window.Button(WindowButton::PlayShareLink), handlers.playShareLink);
    OnClick(window.Button(WindowButton::BatchAdd), handlers.batchAddShareLinks);
    OnClick(window.Button(WindowButton::UserWorks), handlers.listUserWorks);
    OnClick(window.Button(WindowButton::ExportWorks), handlers.exportUserWorks);

    if (handlers.listDoubleClicked) {
        for (ListControl list : kAllLists) {
            QTreeWidget* widget = window.List(list);
            // Each list gets its own connection with its own `list` value, which is how one
            // routine learns where the double-click happened.
            QObject::connect(widget, &QTreeWidget::itemDoubleClicked, widget,
                             [handler = handlers.listDoubleClicked, list] { handler(list); });
        }
    }

    if (handlers.openVideoPage) {
        // A right click on a row makes it the current row first, as a native list does, so the
        // link opened is the one under the pointer.
        QTreeWidget* videos = window.List(kVideoList);
        // Qt emits customContextMenuRequested only under this policy.
        videos->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(videos, &QWidget::customContextMenuRequested, videos,
                         [videos, handler = handlers.openVideoPage](const QPoint& position) {
                             // For a scrolling view the position is already in viewport
                             // coordinates, which is what itemAt expects, so it is not mapped.
                             QTreeWidgetItem* item = videos->itemAt(position);
                             // A right click below the last row opens nothing and leaves the
                             // current row as it was.
                             if (item == nullptr) {
                                 return;
                             }
                             videos->setCurrentItem(item);
                             // The routine takes no row, so the current item has to be set before
                             // it is called.
                             handler();
                         });
    }
}

}  // namespace trelvano
