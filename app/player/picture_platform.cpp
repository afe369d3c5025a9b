// Choosing the xcb platform under Wayland when XWayland is there.
#include "app/player/picture_platform.h"

#include <QByteArray>
#include <QtGlobal>

namespace trelvano {

void PreferX11WhereThePictureNeedsIt() {
    // mpv draws its own frames only into an X11 window; as a Wayland client the player would fall
    // back to drawing every frame on the GUI thread.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    }
}

}  // namespace trelvano
