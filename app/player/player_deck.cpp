// Taking turns between the two media players, and making and deleting them between events.
#include "app/player/player_deck.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QVideoSink>

#include "app/player/video_frame_relay.h"

namespace trelvano {

PlayerDeck::PlayerDeck(QVideoSink* display, QObject* parent) : QObject(parent) {
    for (Slot& slot : slots_) {
        slot.frames = new VideoFrameRelay(display, this);
        slot.frames->SetShown(false);
        slot.audio = new QAudioOutput(this);
    }
}

PlayerDeck::~PlayerDeck() {
    // The players let go of the relays' sinks and the sound outputs before those go.
    for (Slot& slot : slots_) {
        Dispose(slot);
    }
}

QMediaPlayer* PlayerDeck::TakeOver() {
    const int next = current_ < 0 ? 0 : 1 - current_;
    Slot& incoming = slots_[next];
    Dispose(incoming);  // left over only when sources change faster than the deck tidies up
    incoming.player = new QMediaPlayer(this);
    incoming.audio->setVolume(volume_);
    incoming.audio->setMuted(muted_);
    incoming.player->setAudioOutput(incoming.audio);
    incoming.player->setVideoOutput(incoming.frames->Sink());
    if (current_ >= 0) {
        Slot& outgoing = slots_[current_];
        outgoing.audio->setMuted(true);
        outgoing.frames->SetShown(false);
        QTimer::singleShot(0, this, &PlayerDeck::Tidy);
    }
    incoming.frames->SetShown(true);
    current_ = next;
    return incoming.player;
}

QMediaPlayer* PlayerDeck::Current() const {
    return current_ < 0 ? nullptr : slots_[current_].player;
}

void PlayerDeck::SetVolume(float volume) {
    volume_ = volume;
    if (current_ >= 0) {
        slots_[current_].audio->setVolume(volume);
    }
}

void PlayerDeck::SetMuted(bool muted) {
    muted_ = muted;
    if (current_ >= 0) {
        slots_[current_].audio->setMuted(muted);
    }
}

// Deleted at once when asked: a playback run waits inside nested event loops, where a deferred
// delete would only happen once the run ends.
void PlayerDeck::Dispose(Slot& slot) {
    delete slot.player;
    slot.player = nullptr;
}

void PlayerDeck::Tidy() {
    if (current_ >= 0) {
        Dispose(slots_[1 - current_]);
    }
}

}  // namespace trelvano
