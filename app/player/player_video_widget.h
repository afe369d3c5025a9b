// The picture of 播放器1: mpv draws into it through OpenGL; double-click or its context menu
// switches full screen (the keys live with the other keys).
#pragma once

#include <QOpenGLWidget>
#include <atomic>
#include <memory>

class QAction;
struct mpv_handle;
struct mpv_render_context;

namespace trelvano {

struct MpvRendererDeleter {
    void operator()(mpv_render_context* renderer) const;
};

class PlayerVideoWidget : public QOpenGLWidget {
    Q_OBJECT
  public:
    // `mpv` may be null (libmpv did not start): the picture then stays black.
    PlayerVideoWidget(mpv_handle* mpv, QWidget* parent = nullptr);
    ~PlayerVideoWidget() override;

    QAction* FullScreenAction() const { return fullScreenAction_; }
    void SetFullScreen(bool fullScreen);
    // Whether mpv has a place to draw: false before the widget is first shown, or without OpenGL.
    bool Drawing() const { return renderer_ != nullptr; }
    // Blank: the picture shows black, whatever frame the engine last drew, until it is unblanked
    // for the next item.
    void SetBlank(bool blank);

  signals:
    void fullScreenChanged(bool fullScreen);

  protected:
    void initializeGL() override;
    void paintGL() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void OnRendererUpdate();
    void FreeRenderer();

    mpv_handle* mpv_;
    std::unique_ptr<mpv_render_context, MpvRendererDeleter> renderer_;
    std::atomic<bool> updateQueued_{false};
    bool blank_ = true;
    QAction* fullScreenAction_;
    // What the widget was inside the window, to go back to from full screen.
    Qt::WindowFlags windowedFlags_;
    QPoint windowedPosition_;
};

}  // namespace trelvano
