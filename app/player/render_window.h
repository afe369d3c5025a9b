// The picture's window where the engine cannot be handed a native window of its own (Wayland
// without XWayland): an OpenGL window whose frames a render thread of the player's draws.
#pragma once

#include "app/player/mpv_render_thread.h"
#include "app/player/picture_window.h"

namespace trelvano {

class MpvCore;

class RenderWindow : public PictureWindow {
  public:
    // The core holds its loads until the renderer is made, on the render thread, once the window
    // is first shown: an item handed over before would play without its picture.
    RenderWindow(QWidget& picture, MpvCore& core);
    ~RenderWindow() override;

    // Puts the window into `picture` inside a holder that keeps the render thread out of its
    // surface while the container changes the window's size; returns the holder.
    QWidget* Embed(QWidget* picture);
    void SetBlank(bool blank);
    // The render thread leaves the window's surface until the window comes back, before it
    // moves to another top-level window.
    void LeaveSurface();
    void ComeBack();
    // Stops drawing for good and frees the renderer; before the engine ends.
    void Release();

  protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

  private:
    void Resume();
    QSize DevicePixels() const;

    MpvCore& core_;
    MpvRenderThread renderer_;
    bool released_ = false;
    // Between LeaveSurface() and ComeBack(): shown or exposed meanwhile, it is not drawn into.
    bool moving_ = false;
};

}  // namespace trelvano
