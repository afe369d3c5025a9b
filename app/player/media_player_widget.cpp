// Wiring of the media player, its picture and its control bar; stepping through mirrors.
#include "app/player/media_player_widget.h"

#include <QLayout>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include "app/player/player_controls.h"
#include "app/player/player_deck.h"
#include "app/player/player_video_widget.h"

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
    connect(controls_, &PlayerControls::seekRequested, this, &MediaPlayerWidget::SetPosition);
    connect(controls_, &PlayerControls::muteToggled, this, [this](bool muted) {
        muted_ = muted;
        if (deck_ != nullptr) {
            deck_->SetMuted(muted);
        }
        emit mutedChanged(muted);
    });
    connect(controls_, &PlayerControls::volumeChanged, this, [this](int volume) {
        volume_ = volume / 100.0f;
        if (deck_ != nullptr) {
            deck_->SetVolume(volume_);
        }
        emit volumeChanged(volume);
    });
}

MediaPlayerWidget::~MediaPlayerWidget() {
    // The deck's players are gone before the picture they show on.
    delete deck_;
}

void MediaPlayerWidget::Prepare() {
    EnsureMedia();
}

void MediaPlayerWidget::EnsureMedia() {
    if (deck_ != nullptr) {
        return;
    }
    video_ = new PlayerVideoWidget(this);
    video_->addActions(contextActions_);
    layout()->replaceWidget(placeholder_, video_);
    delete placeholder_;
    placeholder_ = nullptr;
    deck_ = new PlayerDeck(video_->videoSink(), this);
    deck_->SetVolume(volume_);
    deck_->SetMuted(muted_);
    ReplacePlayer();
}

QMediaPlayer* MediaPlayerWidget::Player() {
    EnsureMedia();
    return player_;
}

PlayerVideoWidget* MediaPlayerWidget::Video() {
    EnsureMedia();
    return video_;
}

// A pipeline that has played one source and is given the next keeps what the first left
// behind (its HTTP session among them), and the HTTP source crashes now and then when a source
// it shares that session with is torn down. So each source gets a media player of its own.
// What the player before still reports is not heard any more.
void MediaPlayerWidget::ReplacePlayer() {
    if (player_ != nullptr) {
        player_->disconnect(this);
        player_->disconnect(controls_);
    }
    player_ = deck_->TakeOver();
    controls_->SetPlaying(false);
    controls_->SetDuration(0);
    controls_->SetPosition(0);
    ConnectPlayer();
    emit playerChanged(player_);
}

void MediaPlayerWidget::ConnectPlayer() {
    connect(player_, &QMediaPlayer::playbackStateChanged, controls_,
            [this](QMediaPlayer::PlaybackState state) {
                controls_->SetPlaying(state == QMediaPlayer::PlayingState);
            });
    connect(player_, &QMediaPlayer::durationChanged, controls_, &PlayerControls::SetDuration);
    connect(player_, &QMediaPlayer::playbackStateChanged, this,
            &MediaPlayerWidget::playbackStateChanged);
    connect(player_, &QMediaPlayer::sourceChanged, this, &MediaPlayerWidget::sourceChanged);
    connect(player_, &QMediaPlayer::durationChanged, this, &MediaPlayerWidget::durationChanged);
    connect(player_, &QMediaPlayer::positionChanged, controls_, &PlayerControls::SetPosition);
    connect(player_, &QMediaPlayer::errorOccurred, this, &MediaPlayerWidget::OnMirrorFailed);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    OnMirrorFailed();
                }
            });
}

void MediaPlayerWidget::AddContextAction(QAction* action) {
    contextActions_.append(action);
    addAction(action);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    if (video_ != nullptr) {
        video_->addAction(action);
    }
}

void MediaPlayerWidget::SetUrl(const QString& joinedUrls) {
    joinedUrls_ = joinedUrls;
    if (joinedUrls.isEmpty() && player_ == nullptr) {
        return;  // nothing plays yet, so there is nothing to stop
    }
    EnsureMedia();
    mirrors_.Reset(joinedUrls);
    OpenNextMirror();
}

void MediaPlayerWidget::OpenNextMirror() {
    ++attempt_;
    const QUrl url = mirrors_.Next();
    // A failed mirror's player may still report from its old pipeline; with a player of its own
    // for the next mirror, those reports cannot count against it.
    ReplacePlayer();
    if (url.isEmpty()) {
        video_->videoSink()->setVideoFrame(QVideoFrame());  // stopped: nothing on the picture
        return;
    }
    player_->setSource(url);
    player_->play();
}

void MediaPlayerWidget::OnMirrorFailed() {
    if (player_ == nullptr || player_->source().isEmpty()) {
        return;  // stopped, or every mirror has failed already
    }
    // The backend reports from inside its own callbacks; opening the next source there would
    // re-enter it, so the switch waits for the event loop.
    const quint64 failed = attempt_;
    QTimer::singleShot(0, this, [this, failed] {
        if (failed == attempt_) {
            OpenNextMirror();
        }
    });
}

QMediaPlayer::PlaybackState MediaPlayerWidget::PlaybackState() const {
    return player_ != nullptr ? player_->playbackState() : QMediaPlayer::StoppedState;
}

QUrl MediaPlayerWidget::Source() const {
    return player_ != nullptr ? player_->source() : QUrl();
}

qint64 MediaPlayerWidget::Position() const {
    return player_ != nullptr ? player_->position() : 0;
}

qint64 MediaPlayerWidget::Duration() const {
    return player_ != nullptr ? player_->duration() : 0;
}

int MediaPlayerWidget::Volume() const {
    return qRound(volume_ * 100.0f);
}

void MediaPlayerWidget::SetVolume(int volume) {
    controls_->SetVolume(qBound(0, volume, 100));
}

void MediaPlayerWidget::SetMuted(bool muted) {
    controls_->SetMuted(muted);
}

void MediaPlayerWidget::Play() {
    if (player_ != nullptr && !player_->source().isEmpty()) {
        player_->play();
    }
}

void MediaPlayerWidget::Pause() {
    if (player_ != nullptr && player_->playbackState() == QMediaPlayer::PlayingState) {
        player_->pause();
    }
}

void MediaPlayerWidget::TogglePlayPause() {
    if (PlaybackState() == QMediaPlayer::PlayingState) {
        Pause();
    } else {
        Play();
    }
}

void MediaPlayerWidget::Stop() {
    if (player_ != nullptr) {
        player_->stop();
    }
}

void MediaPlayerWidget::SetPosition(qint64 milliseconds) {
    if (player_ != nullptr) {
        player_->setPosition(milliseconds);
        emit seeked(milliseconds);
    }
}

}  // namespace trelvano
