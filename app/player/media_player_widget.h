// The window's player: an embedded media player that plays the first of several mirror URLs that
// works.
#pragma once

#include <QUrl>
#include <QWidget>

#include "app/player/mirror_list.h"
#include "app/player/play_state.h"

class QAction;

namespace trelvano {

class MpvCore;
class PlayerControls;
class PlayerVideoWidget;

// One media engine serves every item of the program's life: an item replaces the one before in
// place, so a switch tears nothing down and nothing waits for the engine.
class MediaPlayerWidget : public QWidget {
    Q_OBJECT
  public:
    explicit MediaPlayerWidget(QWidget* parent = nullptr);
    ~MediaPlayerWidget() override;

    // Plays the first of the ","-joined URLs that opens; a URL that fails gives way to the next,
    // and only http and https URLs are tried at all. "" stops playback. Failures show nothing to
    // the user: the player is left idle and ready. Returns at once; a URL equal to the one
    // playing is opened afresh. The item starts `startMs` in, on whichever mirror opens.
    void SetUrl(const QString& joinedUrls, qint64 startMs = 0);
    // Where the item handed over last was asked to start (ms).
    qint64 StartPosition() const { return startMs_; }
    // The ","-joined URLs of the item playing now, as handed over; "" when stopped.
    QString CurrentUrls() const { return joinedUrls_; }
    // Puts the action on the player's context menu, over the picture and the control bar.
    void AddContextAction(QAction* action);

    PlayerVideoWidget* Video() const { return video_; }
    PlayerControls* Controls() const { return controls_; }

    // What plays now, for the desktop's media controls; all zero or empty until something has
    // been played.
    PlayState PlaybackState() const;
    // The mirror that plays (or is being opened); empty when stopped or when every mirror failed.
    QUrl Source() const { return source_; }
    qint64 Position() const { return position_; }
    qint64 Duration() const { return duration_; }  // milliseconds; 0 while unknown
    // 0 to 100, and the mute switch: both act through the control bar, so it shows them.
    int Volume() const { return volume_; }
    void SetVolume(int volume);
    bool Muted() const { return muted_; }
    void SetMuted(bool muted);
    // Play and pause act on the media that is loaded; nothing loaded, nothing happens. Play after
    // the end of an item or a Stop starts it again.
    void Play();
    void Pause();
    void TogglePlayPause();
    void Stop();
    void SetPosition(qint64 milliseconds);
    // On by default: decoding on the graphics hardware where it is safe, in software elsewhere.
    void SetHardwareDecoding(bool enabled);

  signals:
    void playbackStateChanged(trelvano::PlayState state);
    void sourceChanged(const QUrl& source);
    void durationChanged(qint64 milliseconds);
    // A jump in the position, by the seek bar or SetPosition; not the steady advance.
    void seeked(qint64 milliseconds);
    void volumeChanged(int volume);
    void mutedChanged(bool muted);

  private:
    void ConnectCore();
    void OpenNextMirror();
    void OnFailed(quint64 attempt);
    void OnEnded(quint64 attempt);
    void OnPosition(qint64 milliseconds);
    void OnDuration(qint64 milliseconds);
    void SetSource(const QUrl& source);
    void ShowState();

    MpvCore* core_;
    PlayerVideoWidget* video_;
    PlayerControls* controls_;
    MirrorList mirrors_;
    QString joinedUrls_;
    QUrl source_;
    // The source is loaded but nothing plays: it ended, or Stop was called.
    bool halted_ = true;
    bool paused_ = false;
    PlayState shownState_ = PlayState::Stopped;
    qint64 position_ = 0;
    qint64 startMs_ = 0;
    qint64 duration_ = 0;
    int volume_;
    bool muted_ = false;
    // Counts the loads, so that the news of a load that another has replaced is not heard.
    quint64 attempt_ = 0;
};

}  // namespace trelvano
