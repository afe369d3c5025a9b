// Wiring of the media player, its picture and its control bar; stepping through mirrors.
#include "app/shell/media_player_widget.h"

#include <QAudioOutput>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/player_controls.h"
#include "app/shell/player_video_widget.h"

namespace trelvano {

namespace {
constexpr int kInitialVolume = 80;
}

MediaPlayerWidget::MediaPlayerWidget(QWidget* parent)
    : QWidget(parent),
      audio_(new QAudioOutput(this)),
      video_(new PlayerVideoWidget(this)),
      controls_(new PlayerControls(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(video_, 1);
    layout->addWidget(controls_);

    audio_->setVolume(kInitialVolume / 100.0f);
    controls_->SetVolume(kInitialVolume);
    connect(controls_, &PlayerControls::playPauseClicked, this,
            &MediaPlayerWidget::TogglePlayPause);
    connect(controls_, &PlayerControls::seekRequested, this,
            [this](qint64 position) { player_->setPosition(position); });
    connect(controls_, &PlayerControls::muteToggled, audio_, &QAudioOutput::setMuted);
    connect(controls_, &PlayerControls::volumeChanged, audio_,
            [this](int volume) { audio_->setVolume(volume / 100.0f); });
    ReplacePlayer();
}

void MediaPlayerWidget::ReplacePlayer() {
    if (player_ != nullptr) {
        player_->disconnect(this);
        player_->disconnect(controls_);
        player_->stop();
        player_->setAudioOutput(nullptr);
        player_->setVideoOutput(nullptr);
        // Deleted at once: a playback run waits inside nested event loops, where a deferred
        // delete would only happen once the run ends, leaving one pipeline behind per item.
        // No signal of this player is being delivered here, as switching mirrors is queued.
        delete player_;
    }
    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    controls_->SetPlaying(false);
    controls_->SetDuration(0);
    controls_->SetPosition(0);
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

void MediaPlayerWidget::SetUrl(const QString& joinedUrls) {
    mirrors_.Reset(joinedUrls);
    TryNextMirror();
}

void MediaPlayerWidget::TryNextMirror() {
    ++attempt_;
    const QUrl url = mirrors_.Next();
    if (url.isEmpty()) {
        player_->stop();
        player_->setSource(QUrl());
        return;
    }
    ReplacePlayer();
    player_->setSource(url);
    player_->play();
}

void MediaPlayerWidget::OnMirrorFailed() {
    if (player_->source().isEmpty()) {
        return;  // stopped, or every mirror has failed already
    }
    // The backend reports from inside its own callbacks; opening the next source there would
    // re-enter it, so the switch waits for the event loop.
    const quint64 failed = attempt_;
    QTimer::singleShot(0, this, [this, failed] {
        if (failed == attempt_) {
            TryNextMirror();
        }
    });
}

void MediaPlayerWidget::TogglePlayPause() {
    if (player_->playbackState() == QMediaPlayer::PlayingState) {
        player_->pause();
    } else if (!player_->source().isEmpty()) {
        player_->play();
    }
}

}  // namespace trelvano
