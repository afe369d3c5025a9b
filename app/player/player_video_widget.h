// The picture of the window's player: black, with the engine's own window filling it on X11 (or a
// window its frames are drawn into by a render thread, where there are no X11 windows);
// double-click or its context menu switches full screen (the keys live with the other keys).
#pragma once

#include <QWidget>

class QAction;
class QWindow;

namespace trelvano {

class MpvCore;
class RenderWindow;

class PlayerVideoWidget : public QWidget {
    Q_OBJECT
  public:
    // Without an engine handle (libmpv did not start) the picture stays black.
    PlayerVideoWidget(MpvCore& core, QWidget* parent = nullptr);

    QAction* FullScreenAction() const { return fullScreenAction_; }
    void SetFullScreen(bool fullScreen);
    // Blank: the picture shows black, whatever frame the engine last drew, until it is unblanked
    // for the next item.
    void SetBlank(bool blank);
    // Lets go of what draws from the engine; called before the engine ends.
    void ReleaseEngine();

  signals:
    void fullScreenChanged(bool fullScreen);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    MpvCore& core_;
    // The native window the engine draws into by itself, and its container in the picture;
    // both null with the render API. The container owns the window.
    QWidget* engineWindow_ = nullptr;
    QWindow* engineNativeWindow_ = nullptr;
    bool engineWindowHandedOver_ = false;
    // The window the render thread draws into, owned by its container; null with the native
    // window and on the offscreen platform of the tests (sound still plays there).
    RenderWindow* renderWindow_ = nullptr;
    // Whether the engine has drawn an item's picture into its window yet.
    bool engineHasDrawn_ = false;
    QAction* fullScreenAction_;
    // What the widget was inside the window, to go back to from full screen.
    Qt::WindowFlags windowedFlags_;
    QPoint windowedPosition_;
};

}  // namespace trelvano
