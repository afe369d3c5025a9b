// Choosing the xcb platform under Wayland when XWayland is there, and the picture's output.
#include "app/player/picture_platform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

namespace trelvano {

void PreferX11WhereThePictureNeedsIt() {
    // mpv draws its own frames only into an X11 window; as a Wayland client the player's render
    // thread draws them, which costs the compositor a copy more.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    }
}

PictureOutput ChoosePictureOutput() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return PictureOutput::None;
    }
    if (platform == QLatin1String("xcb") &&
        qgetenv("TRELVANO_PICTURE") != QByteArrayLiteral("render-thread")) {
        return PictureOutput::NativeWindow;
    }
    return PictureOutput::RenderApi;
}

}  // namespace trelvano
