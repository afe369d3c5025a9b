// Placing page controls relative to the tab control.
#include "app/window/tab_page_placer.h"

#include <QEvent>
#include <QTabWidget>
#include <QVariant>

namespace trelvano {

namespace {
// Keeps controls at positions relative to the tab control while Qt moves the pages inside it. The
// wanted rectangle is stored on each control as a dynamic property under this name, and an event
// filter on the page applies it again whenever the page moves, resizes or is shown.
constexpr char kGeometryProperty[] = "trelvanoTabGeometry";
}

TabPagePlacer::TabPagePlacer(QTabWidget* tabs) : QObject(tabs), tabs_(tabs) {}

void TabPagePlacer::Place(QWidget* page, QWidget* control, const QRect& geometry) {
    control->setParent(page);
    control->setProperty(kGeometryProperty, geometry);
    // On a page the property is only a mark that the filter is already installed.
    if (!page->property(kGeometryProperty).isValid()) {
        page->setProperty(kGeometryProperty, true);
        page->installEventFilter(this);
    }
    PlaceChildren(page);
}

void TabPagePlacer::MoveTo(QWidget* control, const QRect& geometry) {
    control->setProperty(kGeometryProperty, geometry);
    // The parent must be a page that Place has already set up.
    PlaceChildren(control->parentWidget());
}

bool TabPagePlacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::Show) {
        PlaceChildren(static_cast<QWidget*>(watched));
    }
    return QObject::eventFilter(watched, event);
}

void TabPagePlacer::PlaceChildren(QWidget* page) {
    // A page that is not shown yet may not have its final place; it is placed again when it is.
    const QPoint pageCorner = page->mapTo(tabs_, QPoint(0, 0));
    for (QObject* child : page->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr) {
            continue;
        }
        const QVariant geometry = control->property(kGeometryProperty);
        if (geometry.isValid()) {
            // With the page's corner at (2, 24), a control wanted at (18, 32) goes to (16, 8) on
            // the page. Children without the property are skipped.
            control->setGeometry(geometry.toRect().translated(-pageCorner));
        }
    }
}

}  // namespace trelvano
