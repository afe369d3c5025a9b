// The player's picture and its full-screen switch.
#include "app/player/player_video_widget.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWindow>

#include "app/player/mpv_canvas.h"
#include "app/player/mpv_core.h"

namespace trelvano {

namespace {

// A native X window of its own that only the engine's video thread draws into, held in the
// picture by a container. Being a window rather than a widget, it keeps its X window when the
// picture goes full screen and back (the engine's output lives inside it). The engine takes no
// input; what the window gets (clicks, the context menu, keys) is handed on to the picture.
class EngineWindow : public QWindow {
  public:
    EngineWindow(QWidget& picture, MpvCore& core) : picture_(picture), core_(core) {
        setFlag(Qt::WindowDoesNotAcceptFocus);
    }

    void SetContainer(QWidget* container) { container_ = container; }

  protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::PlatformSurface:
                // The X window goes, with the engine's inside it (the program ends): the engine
                // ends first, or its own X calls would fail on a window that is gone.
                if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
                    core_.End();
                }
                return QWindow::event(event);
            case QEvent::MouseButtonDblClick:
                // Told apart below, the same way for every platform.
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                HandOnMouse(*static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
                QCoreApplication::sendEvent(&picture_, event);
                return true;
            default:
                return QWindow::event(event);
        }
    }

  private:
    void HandOnMouse(const QMouseEvent& event) {
        const QPointF local =
            container_ != nullptr
                ? QPointF(container_->mapTo(&picture_, event.position().toPoint()))
                : event.position();
        QMouseEvent handed(event.type(), local, event.globalPosition(), event.button(),
                           event.buttons(), event.modifiers());
        QCoreApplication::sendEvent(&picture_, &handed);
        if (IsSecondPress(event)) {
            QMouseEvent twice(QEvent::MouseButtonDblClick, local, event.globalPosition(),
                              event.button(), event.buttons(), event.modifiers());
            QCoreApplication::sendEvent(&picture_, &twice);
        }
        if (event.type() == QEvent::MouseButtonPress && event.button() == Qt::RightButton) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(),
                                   event.globalPosition().toPoint(), event.modifiers());
            QCoreApplication::sendEvent(&picture_, &menu);
        }
    }

    // Qt does not tell a double click in a window held by a container: the second press of the
    // same button, soon and near enough, is one.
    bool IsSecondPress(const QMouseEvent& event) {
        if (event.type() != QEvent::MouseButtonPress) {
            return false;
        }
        const QStyleHints* hints = QGuiApplication::styleHints();
        const bool second = sincePress_.isValid() && event.button() == pressedButton_ &&
                            sincePress_.elapsed() < hints->mouseDoubleClickInterval() &&
                            (event.globalPosition() - pressedAt_).manhattanLength() <=
                                hints->mouseDoubleClickDistance();
        pressedButton_ = event.button();
        pressedAt_ = event.globalPosition();
        if (second) {
            sincePress_.invalidate();
        } else {
            sincePress_.start();
        }
        return second;
    }

    QWidget& picture_;
    MpvCore& core_;
    QWidget* container_ = nullptr;
    QElapsedTimer sincePress_;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    QPointF pressedAt_;
};

QWidget* MakeEngineWindow(QWidget* picture, MpvCore& core, QWindow*& window) {
    auto* engineWindow = new EngineWindow(*picture, core);
    window = engineWindow;
    QWidget* container = QWidget::createWindowContainer(engineWindow, picture);
    engineWindow->SetContainer(container);
    container->setFocusPolicy(Qt::NoFocus);
    return container;
}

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
        engineWindow_ = MakeEngineWindow(this, core, engineNativeWindow_);
        layout->addWidget(engineWindow_);
    } else if (MpvCanvas::Supported()) {
        // Clicks and the context menu pass through the canvas to the picture.
        canvas_ = new MpvCanvas(core.Handle(), this);
        layout->addWidget(canvas_);
    }
}

void PlayerVideoWidget::SetBlank(bool blank) {
    if (canvas_ != nullptr) {
        canvas_->SetBlank(blank);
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
    delete canvas_;
    canvas_ = nullptr;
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
