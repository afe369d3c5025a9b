// The share-link page's menu entry for the person's cookie.
#include "app/input/cookie_gesture.h"

#include <QAction>
#include <QPlainTextEdit>
#include <utility>

#include "app/window/cookie_dialog.h"
#include "app/window/main_window.h"

namespace trelvano {

// Puts an action on the page that holds the share-link box; triggering it asks `isSet`, opens a
// new CookieDialog with the answer and relays the chosen cookie to `chosen`. Either handler may be
// empty, which reads as no cookie set or drops the choice.
QAction* ConnectCookieGesture(MainWindow& window, CookieGestureHandlers handlers) {
    QWidget* sharePage = window.ShareLinkEdit()->parentWidget();
    auto* action = new QAction(QString::fromUtf8("设置 Cookie…"), sharePage);
    MainWindow* w = &window;
    QObject::connect(action, &QAction::triggered, sharePage, [w, handlers = std::move(handlers)] {
        auto* dialog = new CookieDialog(w, handlers.isSet && handlers.isSet());
        // open() returns at once, so the dialog has to free itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &CookieDialog::cookieChosen, w,
                         [chosen = handlers.chosen](const QString& cookie) {
                             if (chosen) {
                                 chosen(cookie);
                             }
                         });
        dialog->open();
    });
    // Under this policy Qt builds the context menu from the widget's actions.
    sharePage->setContextMenuPolicy(Qt::ActionsContextMenu);
    sharePage->addAction(action);
    return action;
}

}  // namespace trelvano
