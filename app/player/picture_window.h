// A native window held in the player's picture by a container: what it gets from the person
// (clicks, the context menu, keys, the wheel) is handed on to the picture, so that the picture
// behaves the same whatever draws inside it.
#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QWindow>

class QMouseEvent;
class QWidget;

namespace trelvano {

class PictureWindow : public QWindow {
  public:
    explicit PictureWindow(QWidget& picture);

    // Puts the window into `parent` (the picture or a widget in it) through a container, which
    // then owns it; returns the container.
    QWidget* Embed(QWidget* parent);

  protected:
    bool event(QEvent* event) override;

  private:
    void HandOnMouse(const QMouseEvent& event);
    bool IsSecondPress(const QMouseEvent& event);

    QWidget& picture_;
    QWidget* container_ = nullptr;
    QElapsedTimer sincePress_;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    QPointF pressedAt_;
};

}  // namespace trelvano
