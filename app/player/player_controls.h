// The control bar of the window's player: play/pause, seek bar with the time, mute and volume. It
// states the user's intent and never sees the media player itself.
#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace trelvano {

class PlayerControls : public QWidget {
    Q_OBJECT
  public:
    explicit PlayerControls(QWidget* parent = nullptr);

    void SetPlaying(bool playing);
    void SetDuration(qint64 milliseconds);
    void SetPosition(qint64 milliseconds);
    void SetMuted(bool muted);
    // 0 to 100.
    void SetVolume(int volume);

    QToolButton* PlayPauseButton() const { return playPause_; }
    QToolButton* MuteButton() const { return mute_; }
    QSlider* SeekBar() const { return seek_; }
    QSlider* VolumeBar() const { return volume_; }

  signals:
    void playPauseClicked();
    void seekRequested(qint64 milliseconds);
    void muteToggled(bool muted);
    void volumeChanged(int volume);

  private:
    void ShowTime();

    QToolButton* playPause_;
    QSlider* seek_;
    QLabel* time_;
    QToolButton* mute_;
    QSlider* volume_;
    qint64 duration_ = 0;
    qint64 position_ = 0;
};

}  // namespace trelvano
