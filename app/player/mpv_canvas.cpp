// mpv's render API into a QOpenGLWidget: the renderer lives on the widget's context, and painting
// draws the frame that is due without waiting for the next.
#include "app/player/mpv_canvas.h"

#include <QMetaObject>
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

bool MpvCanvas::Supported() {
    QOpenGLContext probe;
    return probe.create();
}

MpvCanvas::MpvCanvas(mpv_handle* mpv, QWidget* parent) : QOpenGLWidget(parent), mpv_(mpv) {}

MpvCanvas::~MpvCanvas() {
    // The context outlives this part of the widget; its end must not call back into it.
    if (context() != nullptr) {
        disconnect(context(), nullptr, this, nullptr);
    }
    FreeRenderer();
}

void MpvCanvas::SetBlank(bool blank) {
    if (blank != blank_) {
        blank_ = blank;
        update();
    }
}

void MpvCanvas::initializeGL() {
    if (mpv_ == nullptr || renderer_) {
        return;
    }
    // Should Qt ever replace the OpenGL context, the renderer made on it goes first.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MpvCanvas::FreeRenderer,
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
            auto* canvas = static_cast<MpvCanvas*>(context);
            if (!canvas->updateQueued_.exchange(true)) {
                QMetaObject::invokeMethod(canvas, &MpvCanvas::OnRendererUpdate,
                                          Qt::QueuedConnection);
            }
        },
        this);
}

void MpvCanvas::FreeRenderer() {
    if (!renderer_) {
        return;
    }
    makeCurrent();
    mpv_render_context_set_update_callback(renderer_.get(), nullptr, nullptr);
    renderer_.reset();
    doneCurrent();
}

void MpvCanvas::OnRendererUpdate() {
    updateQueued_ = false;
    if (renderer_ && (mpv_render_context_update(renderer_.get()) & MPV_RENDER_UPDATE_FRAME) != 0) {
        update();
    }
}

void MpvCanvas::paintGL() {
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
    int noWait = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &noWait},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(renderer_.get(), params);
}

}  // namespace trelvano
