// 播放器1: an embedded media player that plays the first of several mirror URLs that works.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include "app/player/mirror_list.h"

class QAction;

namespace trelvano {

class PlayerControls;
class PlayerDeck;
class PlayerVideoWidget;

class MediaPlayerWidget : public QWidget {
    Q_OBJECT
  public:
    explicit MediaPlayerWidget(QWidget* parent = nullptr);
    ~MediaPlayerWidget() override;

    // Plays the first of the ","-joined URLs that opens; a URL that fails gives way to the next.
    // "" stops playback. Failures show nothing to the user: the player is left idle and ready.
    // Returns at once; a URL equal to the one playing is opened afresh.
    void SetUrl(const QString& joinedUrls);
    // The ","-joined URLs of the item playing now, as handed over; "" when stopped.
    QString CurrentUrls() const { return joinedUrls_; }
    // Puts the action on the player's context menu, over the picture and the control bar.
    void AddContextAction(QAction* action);

    // Starts the media framework now rather than at the first play, so that the first item
    // starts as promptly as any later one.
    void Prepare();
    bool Prepared() const { return deck_ != nullptr; }

    // The media objects come into being on first use (or Prepare): until then the program
    // neither starts the media framework nor holds its memory. Every source is opened by a
    // media player of its own, so the player that Player() answers changes with each one
    // (playerChanged tells when); the picture and the controls stay.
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
    // A new media player has taken over; the one before is silent and about to be deleted, so
    // keep no pointer to it.
    void playerChanged(QMediaPlayer* player);

  private:
    void EnsureMedia();
    void ReplacePlayer();
    void ConnectPlayer();
    void OpenNextMirror();
    void OnMirrorFailed();

    PlayerDeck* deck_ = nullptr;
    // The deck's playing player.
    QMediaPlayer* player_ = nullptr;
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
