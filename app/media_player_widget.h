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

  private:
    void EnsureMedia();
    void TryNextMirror();
    // A fresh media player for each mirror: the one that failed may still report errors from
    // its old pipeline, which must not count against the next mirror.
    void ReplacePlayer();
    void OnMirrorFailed();
    void TogglePlayPause();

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
