// The media players behind 播放器1's picture: the one playing now, and the next one made ready.
#pragma once

#include <QObject>
#include <array>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace trelvano {

class VideoFrameRelay;

// Each source is played by a media player of its own. Letting a player go takes the GUI thread
// some milliseconds, so it does not happen while the source changes: the player before is
// silenced and hidden at once and deleted a moment after the new one has started. Two slots
// take turns, each with its own frame relay and sound output, which outlive the players.
class PlayerDeck : public QObject {
  public:
    // Frames of the playing player are shown on `display`, a sink of the GUI thread.
    explicit PlayerDeck(QVideoSink* display, QObject* parent = nullptr);
    ~PlayerDeck() override;
    PlayerDeck(const PlayerDeck&) = delete;
    PlayerDeck& operator=(const PlayerDeck&) = delete;

    // Hands over to a new, idle player and returns it; the one before is silent at once.
    QMediaPlayer* TakeOver();
    // The player playing now (null before the first TakeOver).
    QMediaPlayer* Current() const;

    // Sound settings of the playing player and of every one after it.
    void SetVolume(float volume);
    void SetMuted(bool muted);

  private:
    struct Slot {
        VideoFrameRelay* frames = nullptr;
        QAudioOutput* audio = nullptr;
        QMediaPlayer* player = nullptr;
    };

    void Dispose(Slot& slot);
    // Deletes the player that left.
    void Tidy();

    std::array<Slot, 2> slots_;
    int current_ = -1;
    float volume_ = 1.0f;
    bool muted_ = false;
};

}  // namespace trelvano
