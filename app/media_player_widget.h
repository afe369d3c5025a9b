// 播放器1: an embedded media player that plays the first of several mirror URLs that works.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include "app/mirror_list.h"

class QAudioOutput;

namespace trelvano {

class PlayerControls;
class PlayerVideoWidget;
class VideoFrameRelay;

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

    // The media objects come into being on first use (or Prepare): until then the program
    // neither starts the media framework nor holds its memory. Once made, the same player
    // plays every item for the widget's whole life.
    QMediaPlayer* Player();
    PlayerVideoWidget* Video();
    PlayerControls* Controls() const { return controls_; }

  private:
    void EnsureMedia();
    void ConnectPlayer();
    void OpenNextMirror();
    void OnMirrorFailed();
    void TogglePlayPause();

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    PlayerVideoWidget* video_ = nullptr;
    VideoFrameRelay* frames_ = nullptr;
    // Stands where the picture goes until the media objects exist.
    QWidget* placeholder_;
    PlayerControls* controls_;
    float volume_;
    bool muted_ = false;
    MirrorList mirrors_;

    // Counts the sources opened. A failure report counts against the source playing only once
    // every report the backend had queued before that source was opened has been delivered:
    // a failed mirror may still report after the next one has been opened.
    quint64 opened_ = 0;
    bool reportsCount_ = false;
};

}  // namespace trelvano
