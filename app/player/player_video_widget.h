// The picture of 播放器1: black, with mpv's canvas filling it where the platform has OpenGL;
// double-click or its context menu switches full screen (the keys live with the other keys).
#pragma once

#include <QWidget>

class QAction;
struct mpv_handle;

namespace trelvano {

class MpvCanvas;

class PlayerVideoWidget : public QWidget {
    Q_OBJECT
  public:
    // `mpv` may be null (libmpv did not start): the picture then stays black.
    PlayerVideoWidget(mpv_handle* mpv, QWidget* parent = nullptr);

    QAction* FullScreenAction() const { return fullScreenAction_; }
    void SetFullScreen(bool fullScreen);
    // Blank: the picture shows black, whatever frame the engine last drew, until it is unblanked
    // for the next item.
    void SetBlank(bool blank);

  signals:
    void fullScreenChanged(bool fullScreen);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Null without OpenGL (the offscreen platform of the tests): sound still plays.
    MpvCanvas* canvas_ = nullptr;
    QAction* fullScreenAction_;
    // What the widget was inside the window, to go back to from full screen.
    Qt::WindowFlags windowedFlags_;
    QPoint windowedPosition_;
};

}  // namespace trelvano
