// Where mpv draws: an OpenGL widget that renders the engine's frames through its render API.
#pragma once

#include <QOpenGLWidget>
#include <atomic>
#include <memory>

struct mpv_handle;
struct mpv_render_context;

namespace trelvano {

struct MpvRendererDeleter {
    void operator()(mpv_render_context* renderer) const;
};

class MpvCanvas : public QOpenGLWidget {
    Q_OBJECT
  public:
    MpvCanvas(mpv_handle* mpv, QWidget* parent);
    ~MpvCanvas() override;

    // Whether this platform can make an OpenGL context at all (the offscreen one cannot).
    static bool Supported();
    // Blank: black, whatever frame the engine last drew, until unblanked for the next item.
    void SetBlank(bool blank);

  protected:
    void initializeGL() override;
    void paintGL() override;

  private:
    void OnRendererUpdate();
    void FreeRenderer();

    mpv_handle* mpv_;
    std::unique_ptr<mpv_render_context, MpvRendererDeleter> renderer_;
    // Set by mpv's update callback (on its threads) until the GUI thread looks for the frame.
    std::atomic<bool> updateQueued_{false};
    bool blank_ = true;
};

}  // namespace trelvano
