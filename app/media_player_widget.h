// 播放器1: an embedded media player that plays the first of several mirror URLs that works.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include "app/mirror_list.h"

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

  signals:
    // A new media player has taken over; the one before is silent and about to be deleted, so
    // keep no pointer to it.
    void playerChanged(QMediaPlayer* player);

  private:
    void EnsureMedia();
    void ReplacePlayer();
    void ConnectPlayer();
    void OpenNextMirror();
    void OnMirrorFailed();
    void TogglePlayPause();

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
    // Counts the players made, so that a failure reported twice skips one mirror only.
    quint64 attempt_ = 0;
};

}  // namespace trelvano
