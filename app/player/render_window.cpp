// Starting the render thread when the window first shows, feeding it the window's size and
// stopping it before the window's surface or the engine goes.
#include "app/player/render_window.h"

#include <QExposeEvent>
#include <QPlatformSurfaceEvent>

#include "app/player/mpv_core.h"

namespace trelvano {

namespace {

// mpv paces the frames itself; waiting for the display's refresh on top would only make frames
// late.
QSurfaceFormat PictureFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    return format;
}

}  // namespace

RenderWindow::RenderWindow(QWidget& picture, MpvCore& core)
    : PictureWindow(picture), core_(core), renderer_(core.Handle(), *this, [this](bool /*made*/) {
          // Without a renderer the items still play, as sound.
          QMetaObject::invokeMethod(
              this, [this] { core_.PictureReady(); }, Qt::QueuedConnection);
      }) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(PictureFormat());
    core_.AwaitPicture();
    // The container sets the window's geometry; a Wayland subsurface hears of it no other way.
    connect(this, &QWindow::widthChanged, this, [this] { renderer_.SetSize(DevicePixels()); });
    connect(this, &QWindow::heightChanged, this, [this] { renderer_.SetSize(DevicePixels()); });
}

RenderWindow::~RenderWindow() {
    Release();
}

void RenderWindow::SetBlank(bool blank) {
    renderer_.SetBlank(blank);
}

void RenderWindow::Release() {
    released_ = true;
    renderer_.Stop();
}

bool RenderWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::PlatformSurface:
            // The surface the thread draws into is about to go (the window ends or is made
            // anew): the thread leaves it first.
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
                renderer_.SetShown(false);
            }
            break;
        case QEvent::Hide:
            // Qt on Wayland lets the surface of a hidden window go.
            renderer_.SetShown(false);
            break;
        case QEvent::Show:
            // A Wayland subsurface is never sent an expose event: it shows with its parent.
            Draw();
            break;
        default:
            break;
    }
    return PictureWindow::event(event);
}

void RenderWindow::exposeEvent(QExposeEvent* event) {
    PictureWindow::exposeEvent(event);
    if (isExposed()) {
        Draw();
    }
}

// The first time, the render thread starts and makes the renderer, on its own while the lists
// load; later, the picture is drawn anew.
void RenderWindow::Draw() {
    if (released_ || handle() == nullptr) {
        return;
    }
    renderer_.SetSize(DevicePixels());
    renderer_.Start();
    renderer_.SetShown(true);
}

QSize RenderWindow::DevicePixels() const {
    return size() * devicePixelRatio();
}

}  // namespace trelvano
