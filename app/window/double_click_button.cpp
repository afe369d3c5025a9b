// Double-click on a push button.
#include "app/window/double_click_button.h"

#include <QMouseEvent>

namespace trelvano {

void DoubleClickButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class treats the second press as an ordinary press, so the button still shows
    // that it is pushed.
    QPushButton::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
}

}  // namespace trelvano
