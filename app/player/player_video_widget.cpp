// The player's picture and its full-screen action (double-click or context menu).
#include "app/player/player_video_widget.h"

#include <QAction>
#include <QMouseEvent>

namespace trelvano {

PlayerVideoWidget::PlayerVideoWidget(QWidget* parent)
    : QVideoWidget(parent), fullScreenAction_(new QAction(QStringLiteral("全屏播放"), this)) {
    fullScreenAction_->setCheckable(true);
    fullScreenAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(fullScreenAction_, &QAction::toggled, this, &QVideoWidget::setFullScreen);
    // The action follows every change, Esc included, so its tick always tells the truth.
    connect(this, &QVideoWidget::fullScreenChanged, fullScreenAction_, &QAction::setChecked);
    addAction(fullScreenAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: black;"));
}

void PlayerVideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFullScreen(!isFullScreen());
        event->accept();
        return;
    }
    QVideoWidget::mouseDoubleClickEvent(event);
}

}  // namespace trelvano
