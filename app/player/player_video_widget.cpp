// The player's picture and its full-screen switch.
#include "app/player/player_video_widget.h"

#include <QAction>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QVBoxLayout>

#include "app/player/mpv_core.h"
#include "app/player/picture_window.h"
#include "app/player/render_window.h"

namespace trelvano {

namespace {

// A native X window of its own that only the engine's video thread draws into. Being a window
// rather than a widget, it keeps its X window when the picture goes full screen and back (the
// engine's output lives inside it).
class EngineWindow : public PictureWindow {
  public:
    EngineWindow(QWidget& picture, MpvCore& core) : PictureWindow(picture), core_(core) {}

  protected:
    bool event(QEvent* event) override {
        // The X window goes, with the engine's inside it (the program ends): the engine ends
        // first, or its own X calls would fail on a window that is gone.
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            core_.End();
        }
        return PictureWindow::event(event);
    }

  private:
    MpvCore& core_;
};

}  // namespace

PlayerVideoWidget::PlayerVideoWidget(MpvCore& core, QWidget* parent)
    : QWidget(parent),
      core_(core),
      fullScreenAction_(new QAction(QStringLiteral("全屏播放"), this)) {
    fullScreenAction_->setCheckable(true);
    fullScreenAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(fullScreenAction_, &QAction::toggled, this, &PlayerVideoWidget::SetFullScreen);
    // The action follows every change, Esc included, so its tick always tells the truth.
    connect(this, &PlayerVideoWidget::fullScreenChanged, fullScreenAction_, &QAction::setChecked);
    addAction(fullScreenAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: black;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (core.Handle() == nullptr) {
        return;
    }
    if (core.Output() == PictureOutput::NativeWindow) {
        auto* window = new EngineWindow(*this, core);
        engineNativeWindow_ = window;
        engineWindow_ = window->Embed(this);
        layout->addWidget(engineWindow_);
    } else if (core.Output() == PictureOutput::RenderApi) {
        renderWindow_ = new RenderWindow(*this, core);
        layout->addWidget(renderWindow_->Embed(this));
    }
}

void PlayerVideoWidget::SetBlank(bool blank) {
    if (renderWindow_ != nullptr) {
        renderWindow_->SetBlank(blank);
    }
    // Hidden, the engine's window shows nothing, whatever frame it holds; the black picture
    // underneath shows instead. The engine makes its own X window inside ours with the first
    // item's video; made while ours is unmapped, it was often left unmapped for good (a black
    // picture for the whole run). So ours stays shown until the engine has drawn once: it holds
    // no frame of an item before then anyway.
    if (engineNativeWindow_ != nullptr) {
        engineHasDrawn_ = engineHasDrawn_ || !blank;
        engineNativeWindow_->setVisible(!blank || !engineHasDrawn_);
    }
}

void PlayerVideoWidget::ReleaseEngine() {
    if (renderWindow_ != nullptr) {
        renderWindow_->Release();
    }
}

void PlayerVideoWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window exists once the picture is first shown, while the lists load: the engine
    // makes its output in it then, on its own threads.
    if (engineWindow_ != nullptr && !engineWindowHandedOver_) {
        engineWindowHandedOver_ = true;
        // After the layout has given the window its size.
        QMetaObject::invokeMethod(
            this,
            [this] {
                engineNativeWindow_->create();
                core_.ShowIn(engineNativeWindow_->winId());
            },
            Qt::QueuedConnection);
    }
}

// The picture leaves the window for a full-screen window of its own and comes back into its place.
void PlayerVideoWidget::SetFullScreen(bool fullScreen) {
    if (fullScreen == isFullScreen()) {
        return;
    }
    // Moved to another top-level window, the picture's window gets a new surface without being
    // told first on Wayland: the render thread leaves the old one, and comes back once the
    // move is done.
    if (renderWindow_ != nullptr) {
        renderWindow_->LeaveSurface();
        QMetaObject::invokeMethod(renderWindow_, &RenderWindow::ComeBack, Qt::QueuedConnection);
    }
    Qt::WindowFlags flags = windowFlags();
    if (fullScreen) {
        const QPoint onScreen = mapToGlobal(QPoint(0, 0));
        windowedFlags_ = flags & (Qt::Window | Qt::SubWindow);
        windowedPosition_ = pos();
        setWindowFlags((flags | Qt::Window) & ~Qt::SubWindow);
        move(onScreen);  // so that full screen takes the screen the picture was on
        showFullScreen();
    } else {
        setWindowFlags((flags & ~(Qt::Window | Qt::SubWindow)) | windowedFlags_);
        showNormal();
        move(windowedPosition_);
    }
}

void PlayerVideoWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        emit fullScreenChanged(isFullScreen());
    }
    QWidget::changeEvent(event);
}

void PlayerVideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetFullScreen(!isFullScreen());
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace trelvano
