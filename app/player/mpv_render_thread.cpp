// The render thread: it sleeps until the engine has news, lets the engine render the frame that
// is due into the window at the window's size, swaps and tells the engine the frame is shown.
#include "app/player/mpv_render_thread.h"

#include <pthread.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "app/player/mpv_p.h"

namespace trelvano {

namespace {

struct RendererDeleter {
    void operator()(mpv_render_context* renderer) const { mpv_render_context_free(renderer); }
};
using Renderer = std::unique_ptr<mpv_render_context, RendererDeleter>;

void* ProcAddress(void* /*context*/, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context != nullptr ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// With the context current. Advanced control lets the engine decode straight into its textures
// (a copy less per frame); this thread keeps its side of that bargain: it never waits for the
// core, only for its own wake-ups and the window's swap.
Renderer MakeRenderer(mpv_handle* mpv) {
    mpv_opengl_init_params glInit{&ProcAddress, nullptr};
    char api[] = MPV_RENDER_API_TYPE_OPENGL;
    int advanced = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context* renderer = nullptr;
    if (mpv_render_context_create(&renderer, mpv, params) < 0) {
        return nullptr;
    }
    return Renderer(renderer);
}

}  // namespace

MpvRenderThread::MpvRenderThread(mpv_handle* mpv, QWindow& window,
                                 std::function<void(bool made)> ready)
    : mpv_(mpv), window_(window), ready_(std::move(ready)) {}

MpvRenderThread::~MpvRenderThread() {
    Stop();
}

void MpvRenderThread::Start() {
    if (thread_.joinable() || mpv_ == nullptr) {
        return;
    }
    // Made on the GUI thread, as Qt requires; cheap, unlike the context.
    const QSurfaceFormat format = window_.requestedFormat();
    standIn_ = std::make_unique<QOffscreenSurface>(window_.screen());
    standIn_->setFormat(format);
    standIn_->create();
    thread_ = std::thread(&MpvRenderThread::Run, this, format);
}

void MpvRenderThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    Want(&Wanted::stop);
    thread_.join();
    standIn_.reset();
}

void MpvRenderThread::SetShown(bool shown) {
    {
        const std::lock_guard surface(surfaceMutex_);
        shown_ = shown;
    }
    Want(&Wanted::redraw);
}

std::unique_lock<std::mutex> MpvRenderThread::HoldSurface() {
    return std::unique_lock(surfaceMutex_);
}

void MpvRenderThread::SetSize(QSize devicePixels) {
    const std::lock_guard lock(mutex_);
    if (devicePixels != wanted_.size) {
        wanted_.size = devicePixels;
        wanted_.redraw = true;
        wake_.notify_one();
    }
}

void MpvRenderThread::SetBlank(bool blank) {
    const std::lock_guard lock(mutex_);
    if (blank != wanted_.blank) {
        wanted_.blank = blank;
        wanted_.redraw = true;
        wake_.notify_one();
    }
}

void MpvRenderThread::Redraw() {
    Want(&Wanted::redraw);
}

void MpvRenderThread::Want(bool Wanted::*flag) {
    const std::lock_guard lock(mutex_);
    wanted_.*flag = true;
    wake_.notify_one();
}

void MpvRenderThread::Run(const QSurfaceFormat& format) {
    pthread_setname_np(pthread_self(), "picture");
    // Made here, so that the context belongs to this thread and its making costs the GUI nothing.
    QOpenGLContext context;
    context.setFormat(format);
    Renderer renderer;
    if (context.create() && context.makeCurrent(standIn_.get())) {
        renderer = MakeRenderer(mpv_);
    }
    ready_(renderer != nullptr);
    if (!renderer) {
        return;
    }
    // Runs on the engine's threads: it only wakes this one.
    mpv_render_context_set_update_callback(
        renderer.get(),
        [](void* self) { static_cast<MpvRenderThread*>(self)->Want(&Wanted::frameNews); }, this);
    DrawLoop(renderer.get(), context);
    // The engine requires its renderer freed with the context current, before the core ends.
    context.makeCurrent(standIn_.get());
    mpv_render_context_set_update_callback(renderer.get(), nullptr, nullptr);
    renderer.reset();
    context.doneCurrent();
}

void MpvRenderThread::DrawLoop(mpv_render_context* renderer, QOpenGLContext& context) {
    for (;;) {
        Wanted now;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock,
                       [this] { return wanted_.frameNews || wanted_.redraw || wanted_.stop; });
            now = wanted_;
            wanted_.frameNews = false;
            wanted_.redraw = false;
        }
        if (now.stop) {
            return;
        }
        // Asked after every wake-up: the engine may wake this thread for other work than a frame.
        const bool frameDue = (mpv_render_context_update(renderer) & MPV_RENDER_UPDATE_FRAME) != 0;
        if (frameDue || now.redraw) {
            Draw(renderer, context, now, frameDue);
        }
    }
}

// Until the frame's time has come (the engine hands it over video-timing-offset ahead), so that
// the picture keeps in time with the sound. Waited here rather than in the engine's render call,
// so that a stop or a change of the window's surface never waits for it.
void MpvRenderThread::WaitForFrameTime(mpv_render_context* renderer) {
    mpv_render_frame_info info{};
    mpv_render_param query{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    if (mpv_render_context_get_info(renderer, query) < 0 ||
        (info.flags & MPV_RENDER_FRAME_INFO_PRESENT) == 0 || info.target_time <= 0) {
        return;
    }
    const std::int64_t wait = info.target_time - mpv_get_time_us(mpv_);
    if (wait <= 0) {
        return;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::microseconds(std::min<std::int64_t>(wait, 1000000)),
                   [this] { return wanted_.stop || wanted_.blank; });
}

void MpvRenderThread::Draw(mpv_render_context* renderer, QOpenGLContext& context, Wanted now,
                           bool frameDue) {
    if (frameDue && !now.blank && !now.size.isEmpty()) {
        WaitForFrameTime(renderer);
        // The item may have been left while its frame waited: a blank asked for meanwhile holds,
        // or a frame of the item before would show after the switch.
        const std::lock_guard lock(mutex_);
        now.blank = wanted_.blank;
    }
    // After black only a frame handed over anew is drawn: a redraw (a resize, the engine's own
    // window set up while the next item still loads) would repeat the last frame of the item
    // before.
    awaitingFrame_ = now.blank || (awaitingFrame_ && !frameDue);
    now.blank = now.blank || awaitingFrame_;
    const bool picture = !now.blank && !now.size.isEmpty();
    {
        const std::lock_guard surface(surfaceMutex_);
        if (shown_ && context.makeCurrent(&window_)) {
            DrawInWindow(renderer, context, now,
                         frameDue && picture ? Frame::Draw
                         : frameDue          ? Frame::Take
                                             : Frame::None);
            // Off the window before the GUI thread may change it.
            context.makeCurrent(standIn_.get());
        } else if (frameDue) {
            TakeFrame(renderer);
        }
    }
    if (frameDue) {
        mpv_render_context_report_swap(renderer);
    }
}

// The frame is taken, so that the engine's timing goes on, but not drawn.
void MpvRenderThread::TakeFrame(mpv_render_context* renderer) {
    int skip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(renderer, params);
}

void MpvRenderThread::DrawInWindow(mpv_render_context* renderer, QOpenGLContext& context,
                                   const Wanted& now, Frame frame) {
    const bool picture = !now.blank && !now.size.isEmpty();
    if (!picture) {
        if (frame == Frame::Take) {
            TakeFrame(renderer);
        }
        if (!showingBlack_ || now.redraw) {
            QOpenGLFunctions* gl = context.functions();
            gl->glBindFramebuffer(GL_FRAMEBUFFER, context.defaultFramebufferObject());
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            context.swapBuffers(&window_);
            showingBlack_ = true;
        }
        return;
    }
    mpv_opengl_fbo target{static_cast<int>(context.defaultFramebufferObject()), now.size.width(),
                          now.size.height(), 0};
    int flip = 1;
    int noWait = 0;  // waited for above, outside the surface's lock
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &noWait},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(renderer, params);
    context.swapBuffers(&window_);
    showingBlack_ = false;
}

}  // namespace trelvano
