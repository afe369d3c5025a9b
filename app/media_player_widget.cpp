// Wiring of the media player, its picture and its control bar; stepping through mirrors.
#include "app/media_player_widget.h"

#include <QAudioOutput>
#include <QLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QVideoSink>

#include "app/player_controls.h"
#include "app/player_video_widget.h"
#include "app/video_frame_relay.h"

namespace trelvano {

namespace {
constexpr int kInitialVolume = 80;
}

MediaPlayerWidget::MediaPlayerWidget(QWidget* parent)
    : QWidget(parent),
      placeholder_(new QWidget(this)),
      controls_(new PlayerControls(this)),
      volume_(kInitialVolume / 100.0f) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPalette black = placeholder_->palette();
    black.setColor(QPalette::Window, Qt::black);
    placeholder_->setPalette(black);
    placeholder_->setAutoFillBackground(true);
    layout->addWidget(placeholder_, 1);
    layout->addWidget(controls_);

    controls_->SetVolume(kInitialVolume);
    connect(controls_, &PlayerControls::playPauseClicked, this,
            &MediaPlayerWidget::TogglePlayPause);
    connect(controls_, &PlayerControls::seekRequested, this, [this](qint64 position) {
        if (player_ != nullptr) {
            player_->setPosition(position);
        }
    });
    connect(controls_, &PlayerControls::muteToggled, this, [this](bool muted) {
        muted_ = muted;
        if (audio_ != nullptr) {
            audio_->setMuted(muted);
        }
    });
    connect(controls_, &PlayerControls::volumeChanged, this, [this](int volume) {
        volume_ = volume / 100.0f;
        if (audio_ != nullptr) {
            audio_->setVolume(volume_);
        }
    });
}

MediaPlayerWidget::~MediaPlayerWidget() {
    // The player lets go of the frame relay's sink before the relay goes.
    delete player_;
}

void MediaPlayerWidget::Prepare() {
    EnsureMedia();
}

void MediaPlayerWidget::EnsureMedia() {
    if (player_ != nullptr) {
        return;
    }
    audio_ = new QAudioOutput(this);
    audio_->setVolume(volume_);
    audio_->setMuted(muted_);
    video_ = new PlayerVideoWidget(this);
    layout()->replaceWidget(placeholder_, video_);
    delete placeholder_;
    placeholder_ = nullptr;
    frames_ = new VideoFrameRelay(video_->videoSink(), this);
    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(frames_->Sink());
    ConnectPlayer();
}

void MediaPlayerWidget::ConnectPlayer() {
    connect(player_, &QMediaPlayer::playbackStateChanged, controls_,
            [this](QMediaPlayer::PlaybackState state) {
                controls_->SetPlaying(state == QMediaPlayer::PlayingState);
            });
    connect(player_, &QMediaPlayer::durationChanged, controls_, &PlayerControls::SetDuration);
    connect(player_, &QMediaPlayer::positionChanged, controls_, &PlayerControls::SetPosition);
    connect(player_, &QMediaPlayer::errorOccurred, this, &MediaPlayerWidget::OnMirrorFailed);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    OnMirrorFailed();
                }
            });
}

QMediaPlayer* MediaPlayerWidget::Player() {
    EnsureMedia();
    return player_;
}

PlayerVideoWidget* MediaPlayerWidget::Video() {
    EnsureMedia();
    return video_;
}

void MediaPlayerWidget::SetUrl(const QString& joinedUrls) {
    if (joinedUrls.isEmpty() && player_ == nullptr) {
        return;  // nothing plays yet, so there is nothing to stop
    }
    EnsureMedia();
    mirrors_.Reset(joinedUrls);
    OpenNextMirror();
}

void MediaPlayerWidget::OpenNextMirror() {
    ++opened_;
    reportsCount_ = false;
    const QUrl url = mirrors_.Next();
    if (url.isEmpty()) {
        player_->stop();
        player_->setSource(QUrl());
        return;
    }
    if (player_->source() == url) {
        player_->setSource(QUrl());  // the same URL is opened afresh, not merely rewound
    }
    player_->setSource(url);
    player_->play();
    // Posted events are delivered in order: once this one arrives, every report the backend
    // queued about the sources before has been delivered and ignored.
    QMetaObject::invokeMethod(
        this,
        [this, source = opened_] {
            if (source == opened_) {
                reportsCount_ = true;
            }
        },
        Qt::QueuedConnection);
}

void MediaPlayerWidget::OnMirrorFailed() {
    if (!reportsCount_ || player_->source().isEmpty()) {
        return;  // a late report of an earlier source, or stopped already
    }
    reportsCount_ = false;  // a failure reported twice skips one mirror only
    // The backend reports from inside its own callbacks; opening the next source there would
    // re-enter it, so the switch waits for the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, failed = opened_] {
            if (failed == opened_) {
                OpenNextMirror();
            }
        },
        Qt::QueuedConnection);
}

void MediaPlayerWidget::TogglePlayPause() {
    if (player_ == nullptr) {
        return;
    }
    if (player_->playbackState() == QMediaPlayer::PlayingState) {
        player_->pause();
    } else if (!player_->source().isEmpty()) {
        player_->play();
    }
}

}  // namespace trelvano
