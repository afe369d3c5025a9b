// 播放器1: an embedded media player that plays the first of several mirror URLs that works.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include "app/shell/mirror_list.h"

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

    QMediaPlayer* Player() const { return player_; }
    PlayerVideoWidget* Video() const { return video_; }
    PlayerControls* Controls() const { return controls_; }

  private:
    void TryNextMirror();
    // A fresh media player for each mirror: the one that failed may still report errors from
    // its old pipeline, which must not count against the next mirror.
    void ReplacePlayer();
    void OnMirrorFailed();
    void TogglePlayPause();

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_;
    PlayerVideoWidget* video_;
    PlayerControls* controls_;
    MirrorList mirrors_;
    // Counts the players made, so that a failure reported twice skips one mirror only.
    quint64 attempt_ = 0;
};

}  // namespace trelvano
