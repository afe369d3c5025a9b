// Watching the lists for the first sign of a play.
#include "app/player/player_warm_up.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QTimer>

#include "app/player/media_player_widget.h"

namespace trelvano {

namespace {

bool ReachesForList(const QEvent* event) {
    // The pointer moving over a list; merely entering could be the window appearing under a
    // pointer that rests there.
    if (event->type() == QEvent::HoverMove) {
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        // A click gives focus too, but it already is the play's first half; only the keyboard
        // arriving at a list comes early enough to matter.
        const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
        return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    }
    return false;
}

}  // namespace

PlayerWarmUp::PlayerWarmUp(MediaPlayerWidget* player, const QList<QAbstractItemView*>& lists,
                           QObject* parent)
    : QObject(parent), player_(player) {
    for (QAbstractItemView* list : lists) {
        list->viewport()->setAttribute(Qt::WA_Hover);
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        watched_.append(list);
        watched_.append(list->viewport());
    }
}

bool PlayerWarmUp::eventFilter(QObject* watched, QEvent* event) {
    if (ReachesForList(event) && !player_.isNull()) {
        StopWatching();
        // After the event, so that the list answers the pointer first.
        QTimer::singleShot(0, player_.data(), &MediaPlayerWidget::Prepare);
    }
    return QObject::eventFilter(watched, event);
}

void PlayerWarmUp::StopWatching() {
    for (const QPointer<QObject>& watched : watched_) {
        if (!watched.isNull()) {
            watched->removeEventFilter(this);
        }
    }
    watched_.clear();
}

}  // namespace trelvano
