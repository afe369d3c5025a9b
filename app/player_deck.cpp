// Taking turns between the two media players, and making and deleting them between events.
#include "app/player_deck.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QVideoSink>

#include "app/video_frame_relay.h"

namespace trelvano {

PlayerDeck::PlayerDeck(QVideoSink* display, QObject* parent) : QObject(parent) {
    for (Slot& slot : slots_) {
        slot.frames = new VideoFrameRelay(display, this);
        slot.frames->SetShown(false);
    }
}

PlayerDeck::~PlayerDeck() {
    // The players let go of the relays' sinks before the relays go.
    for (Slot& slot : slots_) {
        Dispose(slot);
    }
}

QMediaPlayer* PlayerDeck::TakeOver() {
    Slot& incoming = slots_[current_ < 0 ? 0 : 1 - current_];
    if (incoming.state == State::Leaving) {
        Dispose(incoming);  // sources change faster than the deck tidies up
    }
    if (incoming.state == State::Empty) {
        Make(incoming);
    }
    if (current_ >= 0) {
        Slot& outgoing = slots_[current_];
        outgoing.audio->setMuted(true);
        outgoing.frames->SetShown(false);
        outgoing.state = State::Leaving;
    }
    current_ = current_ < 0 ? 0 : 1 - current_;
    incoming.audio->setVolume(volume_);
    incoming.audio->setMuted(muted_);
    incoming.frames->SetShown(true);
    incoming.state = State::Playing;
    QTimer::singleShot(0, this, &PlayerDeck::Tidy);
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

void PlayerDeck::Make(Slot& slot) {
    slot.audio = new QAudioOutput(this);
    slot.player = new QMediaPlayer(this);
    slot.player->setAudioOutput(slot.audio);
    slot.player->setVideoOutput(slot.frames->Sink());
    slot.state = State::Ready;
}

// Deleted at once when asked: a playback run waits inside nested event loops, where a deferred
// delete would only happen once the run ends.
void PlayerDeck::Dispose(Slot& slot) {
    delete slot.player;
    delete slot.audio;
    slot.player = nullptr;
    slot.audio = nullptr;
    slot.state = State::Empty;
}

void PlayerDeck::Tidy() {
    if (current_ < 0) {
        return;
    }
    Slot& other = slots_[1 - current_];
    if (other.state == State::Leaving) {
        Dispose(other);
        QTimer::singleShot(0, this, &PlayerDeck::Tidy);
    } else if (other.state == State::Empty) {
        Make(other);
    }
}

}  // namespace trelvano
