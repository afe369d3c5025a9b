// mpv's picture through its render API into a QOpenGLWidget, and the full-screen switch.
#include "app/player/player_video_widget.h"

#include <QAction>
#include <QMetaObject>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "app/player/mpv_p.h"

namespace trelvano {

namespace {

void* ProcAddress(void* /*context*/, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context != nullptr ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

void MpvRendererDeleter::operator()(mpv_render_context* renderer) const {
    mpv_render_context_free(renderer);
}

PlayerVideoWidget::PlayerVideoWidget(mpv_handle* mpv, QWidget* parent)
    : QOpenGLWidget(parent),
      mpv_(mpv),
      fullScreenAction_(new QAction(QStringLiteral("全屏播放"), this)) {
    fullScreenAction_->setCheckable(true);
    fullScreenAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(fullScreenAction_, &QAction::toggled, this, &PlayerVideoWidget::SetFullScreen);
    // The action follows every change, Esc included, so its tick always tells the truth.
    connect(this, &PlayerVideoWidget::fullScreenChanged, fullScreenAction_, &QAction::setChecked);
    addAction(fullScreenAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setFocusPolicy(Qt::StrongFocus);
}

PlayerVideoWidget::~PlayerVideoWidget() {
    // The context outlives this part of the widget; its end must not call back into it.
    if (context() != nullptr) {
        disconnect(context(), nullptr, this, nullptr);
    }
    FreeRenderer();
}

void PlayerVideoWidget::SetBlank(bool blank) {
    if (blank != blank_) {
        blank_ = blank;
        update();
    }
}

void PlayerVideoWidget::initializeGL() {
    if (mpv_ == nullptr || renderer_) {
        return;
    }
    // Should Qt ever replace the OpenGL context, the renderer made on it goes first.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlayerVideoWidget::FreeRenderer,
            Qt::UniqueConnection);
    mpv_opengl_init_params glInit{&ProcAddress, nullptr};
    char api[] = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context* renderer = nullptr;
    if (mpv_render_context_create(&renderer, mpv_, params) < 0) {
        return;
    }
    renderer_.reset(renderer);
    // Runs on mpv's threads: it only asks the GUI thread to look for a new frame.
    mpv_render_context_set_update_callback(
        renderer,
        [](void* context) {
            auto* picture = static_cast<PlayerVideoWidget*>(context);
            if (!picture->updateQueued_.exchange(true)) {
                QMetaObject::invokeMethod(picture, &PlayerVideoWidget::OnRendererUpdate,
                                          Qt::QueuedConnection);
            }
        },
        this);
}

void PlayerVideoWidget::FreeRenderer() {
    if (!renderer_) {
        return;
    }
    makeCurrent();
    mpv_render_context_set_update_callback(renderer_.get(), nullptr, nullptr);
    renderer_.reset();
    doneCurrent();
}

void PlayerVideoWidget::OnRendererUpdate() {
    updateQueued_ = false;
    if (renderer_ && (mpv_render_context_update(renderer_.get()) & MPV_RENDER_UPDATE_FRAME) != 0) {
        update();
    }
}

void PlayerVideoWidget::paintGL() {
    if (!renderer_ || blank_) {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo target{static_cast<int>(defaultFramebufferObject()),
                          static_cast<int>(width() * ratio), static_cast<int>(height() * ratio), 0};
    int flip = 1;
    // Painting draws the frame that is due and never waits for the next one.
    int noWait = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &noWait},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(renderer_.get(), params);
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
    QOpenGLWidget::changeEvent(event);
}

void PlayerVideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetFullScreen(!isFullScreen());
        event->accept();
        return;
    }
    QOpenGLWidget::mouseDoubleClickEvent(event);
}

}  // namespace trelvano
