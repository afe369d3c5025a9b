// The player's picture and its full-screen switch.
#include "app/player/player_video_widget.h"

#include <QAction>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/player/mpv_canvas.h"

namespace trelvano {

PlayerVideoWidget::PlayerVideoWidget(mpv_handle* mpv, QWidget* parent)
    : QWidget(parent), fullScreenAction_(new QAction(QStringLiteral("全屏播放"), this)) {
    fullScreenAction_->setCheckable(true);
    fullScreenAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(fullScreenAction_, &QAction::toggled, this, &PlayerVideoWidget::SetFullScreen);
    // The action follows every change, Esc included, so its tick always tells the truth.
    connect(this, &PlayerVideoWidget::fullScreenChanged, fullScreenAction_, &QAction::setChecked);
    addAction(fullScreenAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: black;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (mpv != nullptr && MpvCanvas::Supported()) {
        // Clicks and the context menu pass through the canvas to the picture.
        canvas_ = new MpvCanvas(mpv, this);
        layout->addWidget(canvas_);
    }
}

void PlayerVideoWidget::SetBlank(bool blank) {
    if (canvas_ != nullptr) {
        canvas_->SetBlank(blank);
    }
}

// The picture leaves the window for a full-screen window of its own and comes back into its place.
void PlayerVideoWidget::SetFullScreen(bool fullScreen) {
    if (fullScreen == isFullScreen()) {
        return;
    }
    Qt::WindowFlags flags = windowFlags();
    if (fullScreen) {
        const QPoint onScreen = mapToGlobal(QPoint(0, 0));
        windowedFlags_ = flags & (Qt::Window | Qt::SubWindow);
        windowedPosition_ = pos();
        setWindowFlags((flags | Qt::Window) & ~Qt::SubWindow);
        move(onScreen);  // so that full screen takes the screen the picture was on
        showFullScreen();
    } else {
        setWindowFlags((flags & ~(Qt::Window | Qt::SubWindow)) | windowedFlags_);
        showNormal();
        move(windowedPosition_);
    }
}

void PlayerVideoWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        emit fullScreenChanged(isFullScreen());
    }
    QWidget::changeEvent(event);
}

void PlayerVideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetFullScreen(!isFullScreen());
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace trelvano
