// A push button that answers a double-click; the refresh button refreshes only on that gesture.
#pragma once

#include <QPushButton>

namespace trelvano {

class DoubleClickButton : public QPushButton {
    Q_OBJECT
  public:
    using QPushButton::QPushButton;

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace trelvano
