// 播放器1: an embedded media player that plays the first of several mirror URLs that works.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include "app/mirror_list.h"

class QAction;
class QAudioOutput;

namespace trelvano {

class PlayerControls;
class PlayerVideoWidget;

class MediaPlayerWidget : public QWidget {
    Q_OBJECT
  public:
    explicit MediaPlayerWidget(QWidget* parent = nullptr);

    // Plays the first of the ","-joined URLs that opens; a URL that fails gives way to the next.
    // "" stops playback. Failures show nothing to the user: the player is left idle and ready.
    void SetUrl(const QString& joinedUrls);
    // The ","-joined URLs of the item playing now, as handed over; "" when stopped.
    QString CurrentUrls() const { return joinedUrls_; }
    // Puts the action on the player's context menu, over the picture and the control bar.
    void AddContextAction(QAction* action);

    // The media objects come into being on first use: until something is played, the program
    // neither starts the media framework nor holds its memory.
    QMediaPlayer* Player();
    PlayerVideoWidget* Video();
    PlayerControls* Controls() const { return controls_; }

    // What plays now, for the desktop's media controls; all zero or empty until something has
    // been played.
    QMediaPlayer::PlaybackState PlaybackState() const;
    QUrl Source() const;
    qint64 Position() const;
    qint64 Duration() const;  // milliseconds; 0 while unknown
    // 0 to 100, and the mute switch: both act through the control bar, so it shows them.
    int Volume() const;
    void SetVolume(int volume);
    bool Muted() const { return muted_; }
    void SetMuted(bool muted);
    // Play and pause act on the media that is loaded; nothing loaded, nothing happens.
    void Play();
    void Pause();
    void TogglePlayPause();
    void Stop();
    void SetPosition(qint64 milliseconds);

  signals:
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void sourceChanged(const QUrl& source);
    void durationChanged(qint64 milliseconds);
    // A jump in the position, by the seek bar or SetPosition; not the steady advance.
    void seeked(qint64 milliseconds);
    void volumeChanged(int volume);
    void mutedChanged(bool muted);

  private:
    void EnsureMedia();
    void TryNextMirror();
    // A fresh media player for each mirror: the one that failed may still report errors from
    // its old pipeline, which must not count against the next mirror.
    void ReplacePlayer();
    void OnMirrorFailed();

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    PlayerVideoWidget* video_ = nullptr;
    // Stands where the picture goes until the media objects exist.
    QWidget* placeholder_;
    PlayerControls* controls_;
    float volume_;
    bool muted_ = false;
    MirrorList mirrors_;
    QString joinedUrls_;
    QList<QAction*> contextActions_;
    // Counts the players made, so that a failure reported twice skips one mirror only.
    quint64 attempt_ = 0;
};

}  // namespace trelvano
