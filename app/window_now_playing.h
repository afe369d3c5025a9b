// What the window's player plays, told to the desktop's media controls: the binding between the
// player, the window's captions and the program's lifetime on one side and NowPlaying on the
// other.
#pragma once

#include "app/mpris/now_playing.h"

namespace trelvano {

class MainWindow;
class MediaPlayerWidget;
class ProgramLifetime;

class WindowNowPlaying : public NowPlaying {
    Q_OBJECT
  public:
    WindowNowPlaying(MainWindow& window, ProgramLifetime& lifetime);

    Item Current() const override;
    Status State() const override;
    qint64 PositionMs() const override;
    int Volume() const override;

    void SetVolume(int volume) override;
    void Play() override;
    void Pause() override;
    void TogglePlayPause() override;
    void Stop() override;
    void SetPositionMs(qint64 position) override;
    void Next() override;
    void Raise() override;
    void Quit() override;

  private:
    MainWindow& window_;
    MediaPlayerWidget& player_;
    ProgramLifetime& lifetime_;
    // The values of the window's now-playing and author captions, as the features last set them.
    QString title_;
    QString author_;
};

}  // namespace trelvano
