// The engine's frames drawn through its render API on a thread of the player's own, into a
// native window with an OpenGL context that only that thread uses: the GUI thread never draws.
#pragma once

#include <QSize>
#include <QSurfaceFormat>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QOffscreenSurface;
class QOpenGLContext;
class QSurface;
class QWindow;
struct mpv_handle;
struct mpv_render_context;

namespace trelvano {

class MpvRenderThread {
  public:
    // `ready` runs on the render thread once the renderer exists (true) or could not be made
    // (false): the engine may set its video up from then on. `window` and `mpv` outlive Stop().
    MpvRenderThread(mpv_handle* mpv, QWindow& window, std::function<void(bool made)> ready);
    ~MpvRenderThread();
    MpvRenderThread(const MpvRenderThread&) = delete;
    MpvRenderThread& operator=(const MpvRenderThread&) = delete;

    // From the GUI thread. Starts the thread, which makes its context and the renderer; the
    // caller does not wait. Nothing happens while the thread runs.
    void Start();
    // Frees the renderer on the thread, its context current, and waits for the thread to end:
    // before the engine ends.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Whether the window has a surface to draw into. Withdrawn before the surface goes (the
    // window hides, ends or moves): the call waits until the thread is out of the window, at
    // most one frame's drawing. Meanwhile the engine's frames are taken and not drawn, so its
    // timing goes on.
    void SetShown(bool shown);
    // Keeps the thread out of the window while the GUI thread changes its surface (its size).
    std::unique_lock<std::mutex> HoldSurface();
    // None of these waits for a frame being drawn.
    void SetSize(QSize devicePixels);
    // Blank: black, whatever frame the engine holds, until unblanked for the next item.
    void SetBlank(bool blank);
    // The window was exposed again: what it shows is drawn anew.
    void Redraw();

  private:
    // What the GUI thread and the engine ask of the render thread, guarded by mutex_.
    struct Wanted {
        bool frameNews = false;
        bool redraw = true;
        bool blank = true;
        bool stop = false;
        QSize size;
    };

    // What becomes of a frame that is due.
    enum class Frame { None, Take, Draw };

    void Run(const QSurfaceFormat& format);
    void DrawLoop(mpv_render_context* renderer, QOpenGLContext& context);
    void Draw(mpv_render_context* renderer, QOpenGLContext& context, Wanted now, bool frameDue);
    void DrawInWindow(mpv_render_context* renderer, QOpenGLContext& context, const Wanted& now,
                      Frame frame);
    static void TakeFrame(mpv_render_context* renderer);
    void Want(bool Wanted::*flag);
    void WaitForFrameTime(mpv_render_context* renderer);

    mpv_handle* mpv_;
    QWindow& window_;
    std::function<void(bool)> ready_;
    // The context is current on it while the window has no surface.
    std::unique_ptr<QOffscreenSurface> standIn_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Wanted wanted_;
    // Held by the render thread while it uses the window's surface, by the GUI thread while it
    // changes it.
    std::mutex surfaceMutex_;
    bool shown_ = false;  // guarded by surfaceMutex_
    // Render thread only: black is on the screen now.
    bool showingBlack_ = false;
    // Since black, no frame has been handed over anew (the render thread's own).
    bool awaitingFrame_ = true;
    std::thread thread_;
};

}  // namespace trelvano
