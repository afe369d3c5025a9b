// Layout and signals of the player's control bar.
#include "app/player/player_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace trelvano {

namespace {

// Seconds are what the seek bar counts in, so that a long video still fits an int.
constexpr int kMillisecondsPerStep = 1000;

// Part seconds are dropped, and hours appear only from one hour on: 65,999 ms gives "01:05" and
// 3,725,000 ms gives "1:02:05".
QString FormatTime(qint64 milliseconds) {
    const qint64 seconds = milliseconds / 1000;
    const qint64 hours = seconds / 3600;
    const QChar zero(u'0');
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg((seconds / 60) % 60, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
    }
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

}  // namespace

PlayerControls::PlayerControls(QWidget* parent)
    : QWidget(parent),
      playPause_(new QToolButton(this)),
      seek_(new QSlider(Qt::Horizontal, this)),
      time_(new QLabel(this)),
      mute_(new QToolButton(this)),
      volume_(new QSlider(Qt::Horizontal, this)) {
    playPause_->setToolTip(QStringLiteral("播放/暂停"));
    mute_->setToolTip(QStringLiteral("静音"));
    mute_->setCheckable(true);
    // With an empty range the handle stays at the start until SetDuration gives it somewhere to
    // go.
    seek_->setRange(0, 0);
    seek_->setToolTip(QStringLiteral("进度"));
    volume_->setRange(0, 100);
    volume_->setToolTip(QStringLiteral("音量"));
    volume_->setFixedWidth(90);

    auto* seekRow = new QHBoxLayout;
    seekRow->setContentsMargins(0, 0, 0, 0);
    seekRow->addWidget(seek_, 1);
    seekRow->addWidget(time_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(playPause_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(mute_);
    buttonRow->addWidget(volume_);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    rows->addLayout(seekRow);
    rows->addLayout(buttonRow);

    connect(playPause_, &QToolButton::clicked, this, &PlayerControls::playPauseClicked);
    // sliderMoved comes only from a drag, not from setValue, so SetPosition following the playback
    // never asks for a seek.
    connect(seek_, &QSlider::sliderMoved, this, [this](int step) {
        emit seekRequested(static_cast<qint64>(step) * kMillisecondsPerStep);
    });
    // A click on the groove moves the slider without dragging it.
    connect(seek_, &QSlider::actionTriggered, this, [this](int action) {
        // A drag also triggers SliderMove, which is left out here because the handler above has
        // already asked for that seek. The signal comes before the slider's value is updated, so
        // the new place is read from sliderPosition: step 90 asks for 90,000 ms.
        if (action != QAbstractSlider::SliderMove) {
            emit seekRequested(static_cast<qint64>(seek_->sliderPosition()) * kMillisecondsPerStep);
        }
    });
    // This also fires when SetMuted changes the button from code, so muteToggled is emitted then
    // too. The button already has its new state by now, so the nested SetMuted only sets the icon.
    connect(mute_, &QToolButton::toggled, this, [this](bool muted) {
        SetMuted(muted);
        emit muteToggled(muted);
    });
    // Emitted for changes made through SetVolume as well as by hand, but not when the value stays
    // the same.
    connect(volume_, &QSlider::valueChanged, this, &PlayerControls::volumeChanged);

    // These give the icons and the time label their first contents; nothing above sets them.
    SetPlaying(false);
    SetMuted(false);
    ShowTime();
}

void PlayerControls::SetPlaying(bool playing) {
    playPause_->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

void PlayerControls::SetDuration(qint64 milliseconds) {
    duration_ = milliseconds;
    // Whole seconds only: 95,500 ms gives steps 0 to 95. A shorter duration pulls the handle back
    // into the new range.
    seek_->setRange(0, static_cast<int>(milliseconds / kMillisecondsPerStep));
    ShowTime();
}

void PlayerControls::SetPosition(qint64 milliseconds) {
    position_ = milliseconds;
    // While the handle is held it is left where the person has it, or each update would pull it
    // back to the playback position. The time label goes on showing the playback position
    // meanwhile.
    if (!seek_->isSliderDown()) {
        seek_->setValue(static_cast<int>(milliseconds / kMillisecondsPerStep));
    }
    ShowTime();
}

void PlayerControls::SetMuted(bool muted) {
    if (mute_->isChecked() != muted) {
        mute_->setChecked(muted);
    }
    mute_->setIcon(
        style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void PlayerControls::SetVolume(int volume) {
    // The slider keeps the value within 0 to 100, so 130 becomes 100.
    volume_->setValue(volume);
}

void PlayerControls::ShowTime() {
    time_->setText(FormatTime(position_) + QStringLiteral(" / ") + FormatTime(duration_));
}

}  // namespace trelvano
