// Handing the input of a native window in the picture on to the picture.
#include "app/player/picture_window.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

namespace trelvano {

// Only a reference to the picture is kept, so the picture must outlive this window. The window
// refuses focus so that a click in it does not take the keyboard from the widgets around it.
PictureWindow::PictureWindow(QWidget& picture) : picture_(picture) {
    setFlag(Qt::WindowDoesNotAcceptFocus);
}

// HandOnMouse maps positions through the container, so `parent` must be the picture itself or lie
// inside it.
QWidget* PictureWindow::Embed(QWidget* parent) {
    container_ = QWidget::createWindowContainer(this, parent);
    container_->setFocusPolicy(Qt::NoFocus);
    return container_;
}

bool PictureWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            // Told apart below, the same way for every platform.
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            HandOnMouse(*static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            // Sent on unchanged, whereas mouse events are rebuilt with the picture's coordinates.
            QCoreApplication::sendEvent(&picture_, event);
            return true;
        default:
            return QWindow::event(event);
    }
}

// Each event is built on the stack and sent, not posted, so the picture has handled it before the
// next one goes out.
void PictureWindow::HandOnMouse(const QMouseEvent& event) {
    // Before Embed there is no container to map through, and the window's own position is used as
    // it is.
    const QPointF local = container_ != nullptr
                              ? QPointF(container_->mapTo(&picture_, event.position().toPoint()))
                              : event.position();
    QMouseEvent handed(event.type(), local, event.globalPosition(), event.button(), event.buttons(),
                       event.modifiers());
    QCoreApplication::sendEvent(&picture_, &handed);
    // The plain press has already gone out, so the picture gets press, release, press, double
    // click for a double click.
    if (IsSecondPress(event)) {
        QMouseEvent twice(QEvent::MouseButtonDblClick, local, event.globalPosition(),
                          event.button(), event.buttons(), event.modifiers());
        QCoreApplication::sendEvent(&picture_, &twice);
    }
    if (event.type() == QEvent::MouseButtonPress && event.button() == Qt::RightButton) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(),
                               event.globalPosition().toPoint(), event.modifiers());
        QCoreApplication::sendEvent(&picture_, &menu);
    }
}

// Qt does not tell a double click in a window held by a container: the second press of the same
// button, soon and near enough, is one.
bool PictureWindow::IsSecondPress(const QMouseEvent& event) {
    // Releases and moves leave the remembered press alone, or the release between two presses
    // would break the pair.
    if (event.type() != QEvent::MouseButtonPress) {
        return false;
    }
    const QStyleHints* hints = QGuiApplication::styleHints();
    // The timer is invalid until a first press, so that is checked before its elapsed time is
    // read. The distance is the sum of both axes: 3 pixels across and 4 down count as 7.
    const bool second = sincePress_.isValid() && event.button() == pressedButton_ &&
                        sincePress_.elapsed() < hints->mouseDoubleClickInterval() &&
                        (event.globalPosition() - pressedAt_).manhattanLength() <=
                            hints->mouseDoubleClickDistance();
    pressedButton_ = event.button();
    pressedAt_ = event.globalPosition();
    // A completed pair is forgotten, so a quick third press starts a new one: four quick presses
    // make two double clicks, at the second and the fourth.
    if (second) {
        sincePress_.invalidate();
    } else {
        sincePress_.start();
    }
    return second;
}

}  // namespace trelvano
