// "设置 Cookie…" on the context menu of the share-link page.
#pragma once

#include <QString>
#include <functional>

class QAction;

namespace trelvano {

class MainWindow;

struct CookieGestureHandlers {
    std::function<bool()> isSet;                        // whether a cookie is set now
    std::function<void(const QString& cookie)> chosen;  // "" forgets it
};

// The action opens the cookie window, which is not modal; what it takes goes to `handlers`.
QAction* ConnectCookieGesture(MainWindow& window, CookieGestureHandlers handlers);

}  // namespace trelvano
