// Wiring of the mpv core, its picture and the control bar; stepping through mirrors.
#include "app/player/media_player_widget.h"

#include <QVBoxLayout>

#include "app/player/mpv_core.h"
#include "app/player/picture_platform.h"
#include "app/player/player_controls.h"
#include "app/player/player_video_widget.h"

namespace trelvano {

namespace {
// Plays one item from a joined string of mirror addresses and steps to the next mirror when a load
// fails. Each load gets a new attempt_ number, which the engine hands back with its failed, ended
// and pictureStarted signals, so late ones from an earlier load are ignored. The state follows
// from source_, halted_ and paused_, and ShowState passes it to the control bar and to listeners.
// Volume and mute take the opposite route: they are set on the bar, whose signals then change the
// engine.
constexpr int kInitialVolume = 80;
constexpr qint64 kMillisecondsPerShownStep = 1000;
}  // namespace

MediaPlayerWidget::MediaPlayerWidget(QWidget* parent)
    : QWidget(parent),
      core_(new MpvCore(kInitialVolume, false, ChoosePictureOutput(), this)),
      video_(new PlayerVideoWidget(*core_, this)),
      controls_(new PlayerControls(this)),
      volume_(kInitialVolume) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(video_, 1);
    layout->addWidget(controls_);

    // Done before the bar is connected, so this first value causes no volumeChanged; the engine
    // already got it in its constructor.
    controls_->SetVolume(kInitialVolume);
    connect(controls_, &PlayerControls::playPauseClicked, this,
            &MediaPlayerWidget::TogglePlayPause);
    connect(controls_, &PlayerControls::seekRequested, this, &MediaPlayerWidget::SetPosition);
    connect(controls_, &PlayerControls::muteToggled, this, [this](bool muted) {
        muted_ = muted;
        core_->SetMuted(muted);
        emit mutedChanged(muted);
    });
    connect(controls_, &PlayerControls::volumeChanged, this, [this](int volume) {
        volume_ = volume;
        core_->SetVolume(volume);
        emit volumeChanged(volume);
    });
    ConnectCore();
}

MediaPlayerWidget::~MediaPlayerWidget() {
    // What draws from the engine lets go first; the engine ends while the window it draws into
    // still exists.
    video_->ReleaseEngine();
    // Deleting a child by hand also takes it off its parent's list, so it is not deleted a second
    // time with the other children.
    delete core_;
    core_ = nullptr;
}

void MediaPlayerWidget::ConnectCore() {
    connect(core_, &MpvCore::failed, this, &MediaPlayerWidget::OnFailed);
    connect(core_, &MpvCore::ended, this, &MediaPlayerWidget::OnEnded);
    connect(core_, &MpvCore::positionChanged, this, &MediaPlayerWidget::OnPosition);
    connect(core_, &MpvCore::durationChanged, this, &MediaPlayerWidget::OnDuration);
    // After a stop the picture stays black until the next item's own frames come, so that the
    // last frame the engine holds from the item before never shows again.
    connect(core_, &MpvCore::pictureStarted, this, [this](quint64 attempt) {
        // The number rules out frames of an earlier load. Stop leaves the number as it is, so
        // halted_ has to be checked as well.
        if (attempt == attempt_ && !halted_) {
            video_->SetBlank(false);
        }
    });
    connect(core_, &MpvCore::pausedChanged, this, [this](bool paused) {
        paused_ = paused;
        ShowState();
    });
}

void MediaPlayerWidget::AddContextAction(QAction* action) {
    addAction(action);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    video_->addAction(action);
}

void MediaPlayerWidget::SetUrl(const QString& joinedUrls, qint64 startMs) {
    joinedUrls_ = joinedUrls;
    startMs_ = qMax<qint64>(startMs, 0);
    mirrors_.Reset(joinedUrls);
    OpenNextMirror();
}

void MediaPlayerWidget::OpenNextMirror() {
    // Raised even when no mirror turns out to be left, so signals from the load before stop
    // matching in either case.
    ++attempt_;
    QUrl url = mirrors_.Next();
    // Any other scheme would have the engine read a file or speak a protocol the program does
    // not vouch for, so such a mirror counts as failed.
    while (!url.isEmpty() && !IsPlayableMirror(url)) {
        url = mirrors_.Next();
    }
    // Each mirror begins at the same start: with 30000 ms asked for and the first mirror failing,
    // the second also opens at 30000.
    position_ = url.isEmpty() ? 0 : startMs_;
    OnDuration(0);
    controls_->SetPosition(position_);
    // Black between items: never a frame of the item before.
    video_->SetBlank(true);
    if (url.isEmpty()) {
        core_->Stop();
        // Set ahead of SetSource, which works out and announces the state from it.
        halted_ = true;
        SetSource(QUrl());
        return;
    }
    // Both flags are cleared before SetSource; otherwise it would announce the stopped or paused
    // state of the item before.
    halted_ = false;
    paused_ = false;
    SetSource(url);
    core_->Load(url.toEncoded(), attempt_, startMs_);
}

void MediaPlayerWidget::SetSource(const QUrl& source) {
    const bool changed = source != source_;
    source_ = source;
    // The state goes out before sourceChanged, so whoever handles the new source already finds the
    // matching state.
    ShowState();
    if (changed) {
        emit sourceChanged(source);
    }
}

void MediaPlayerWidget::OnFailed(quint64 attempt) {
    // Once the mirrors are used up the source is empty, and a further failure must not start
    // another search.
    if (attempt == attempt_ && !source_.isEmpty()) {
        OpenNextMirror();
    }
}

void MediaPlayerWidget::OnEnded(quint64 attempt) {
    if (attempt == attempt_) {
        // The source is kept, which lets Play load the same address again.
        halted_ = true;
        ShowState();
    }
}

void MediaPlayerWidget::OnPosition(qint64 milliseconds) {
    // Compares whole seconds: going from 1999 to 2000 ms redraws the bar, going from 2000 to 2999
    // does not. The exact position is stored either way.
    const bool shownStepChanged =
        milliseconds / kMillisecondsPerShownStep != position_ / kMillisecondsPerShownStep;
    position_ = milliseconds;
    // The bar shows whole seconds; redrawing it for every frame would cost for nothing.
    if (shownStepChanged) {
        controls_->SetPosition(milliseconds);
    }
}

void MediaPlayerWidget::OnDuration(qint64 milliseconds) {
    if (milliseconds != duration_) {
        duration_ = milliseconds;
        controls_->SetDuration(milliseconds);
        emit durationChanged(milliseconds);
    }
}

void MediaPlayerWidget::ShowState() {
    const PlayState state = PlaybackState();
    controls_->SetPlaying(state == PlayState::Playing);
    // Announced only when it differs from the last announced state, so callers may run this after
    // any change without sending duplicates.
    if (state != shownState_) {
        shownState_ = state;
        emit playbackStateChanged(state);
    }
}

PlayState MediaPlayerWidget::PlaybackState() const {
    // Checked before paused_, so an item that was paused and then stopped counts as stopped.
    if (source_.isEmpty() || halted_) {
        return PlayState::Stopped;
    }
    return paused_ ? PlayState::Paused : PlayState::Playing;
}

void MediaPlayerWidget::SetVolume(int volume) {
    // Only the bar is set here; its volumeChanged handler stores the value, sets the engine and
    // tells listeners. Setting the engine directly would leave the slider behind.
    controls_->SetVolume(qBound(0, volume, 100));
}

void MediaPlayerWidget::SetMuted(bool muted) {
    controls_->SetMuted(muted);
}

void MediaPlayerWidget::SetHardwareDecoding(bool enabled) {
    core_->SetHardwareDecoding(enabled);
}

void MediaPlayerWidget::Play() {
    if (source_.isEmpty()) {
        return;
    }
    // After a stop or the end of the item there is nothing to resume, so the source is loaded
    // anew. The new number keeps a late signal of the finished load from halting this one.
    if (halted_) {
        ++attempt_;
        video_->SetBlank(true);
        halted_ = false;
        paused_ = false;
        core_->Load(source_.toEncoded(), attempt_);
    } else {
        // Changed here without waiting for the engine's pausedChanged, so that ShowState below
        // reports the new state at once.
        paused_ = false;
        core_->SetPaused(false);
    }
    ShowState();
}

void MediaPlayerWidget::Pause() {
    if (PlaybackState() == PlayState::Playing) {
        paused_ = true;
        core_->SetPaused(true);
        ShowState();
    }
}

void MediaPlayerWidget::TogglePlayPause() {
    if (PlaybackState() == PlayState::Playing) {
        Pause();
    } else {
        Play();
    }
}

void MediaPlayerWidget::Stop() {
    if (!source_.isEmpty() && !halted_) {
        core_->Stop();
        video_->SetBlank(true);
        halted_ = true;
        // Puts the bar back to the start as well, unless it already shows second 0.
        OnPosition(0);
        ShowState();
    }
}

void MediaPlayerWidget::SetPosition(qint64 milliseconds) {
    if (!source_.isEmpty() && !halted_) {
        core_->Seek(milliseconds);
        // Shows the target straight away instead of waiting for the engine's next position report.
        // The signal after it marks a jump, which ordinary progress through OnPosition does not
        // send.
        OnPosition(milliseconds);
        emit seeked(milliseconds);
    }
}

}  // namespace trelvano
