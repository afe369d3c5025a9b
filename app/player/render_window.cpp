// Starting the render thread when the window first shows, feeding it the window's size and
// stopping it before the window's surface or the engine goes.
#include "app/player/render_window.h"

#include <QExposeEvent>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QWidget>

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

// Resizes the container it holds with the render thread kept out of the window's surface: Qt
// resizes a Wayland window's OpenGL surface on the GUI thread, which must not meet a swap.
class SurfaceHolder : public QWidget {
  public:
    SurfaceHolder(MpvRenderThread& renderer, QWidget* parent)
        : QWidget(parent), renderer_(renderer) {}
    void Hold(QWidget* container) { container_ = container; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (container_ != nullptr) {
            const auto surface = renderer_.HoldSurface();
            container_->setGeometry(rect());
        }
    }

  private:
    MpvRenderThread& renderer_;
    QWidget* container_ = nullptr;
};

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
    // Qt on Wayland lets the surface of a hidden window go; the signal comes before that, the
    // hide event after.
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            renderer_.SetShown(false);
        }
    });
    // The container sets the window's geometry; a Wayland subsurface hears of it no other way.
    connect(this, &QWindow::widthChanged, this, [this] { renderer_.SetSize(DevicePixels()); });
    connect(this, &QWindow::heightChanged, this, [this] { renderer_.SetSize(DevicePixels()); });
}

RenderWindow::~RenderWindow() {
    Release();
}

QWidget* RenderWindow::Embed(QWidget* picture) {
    auto* holder = new SurfaceHolder(renderer_, picture);
    QWidget* container = PictureWindow::Embed(holder);
    container->setGeometry(holder->rect());
    holder->Hold(container);
    return holder;
}

void RenderWindow::SetBlank(bool blank) {
    renderer_.SetBlank(blank);
}

void RenderWindow::LeaveSurface() {
    moving_ = true;
    renderer_.SetShown(false);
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
        case QEvent::Show:
            // A Wayland subsurface is never sent an expose event: it shows with its parent, once
            // the platform has set its surface up after this event.
            QMetaObject::invokeMethod(this, &RenderWindow::Resume, Qt::QueuedConnection);
            break;
        default:
            break;
    }
    return PictureWindow::event(event);
}

void RenderWindow::exposeEvent(QExposeEvent* event) {
    PictureWindow::exposeEvent(event);
    if (isExposed()) {
        Resume();
    }
}

// The first time, the render thread starts and makes the renderer, on its own while the lists
// load; later, the picture is drawn anew.
void RenderWindow::ComeBack() {
    moving_ = false;
    Resume();
}

void RenderWindow::Resume() {
    if (moving_ || released_ || handle() == nullptr || !isVisible()) {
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
