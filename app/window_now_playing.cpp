// The window's player and captions as NowPlaying.
#include "app/window_now_playing.h"

#include "app/host/program_lifetime.h"
#include "app/host/qt_text.h"
#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "features/ui/captions.h"
#include "features/ui/window_roles.h"

namespace trelvano {

// Turns the player's and window's signals into NowPlaying's own. The window must already have its
// player, and window and lifetime must outlive this object, which keeps references to them.
WindowNowPlaying::WindowNowPlaying(MainWindow& window, ProgramLifetime& lifetime)
    : NowPlaying(&window), window_(window), player_(*window.Player()), lifetime_(lifetime) {
    connect(&player_, &MediaPlayerWidget::sourceChanged, this, [this](const QUrl& source) {
        // A new source starts an item; an emptied one only changes the state, so clearing the
        // player doesn't count as a start.
        if (!source.isEmpty()) {
            emit itemStarted();
        } else {
            emit changed();
        }
    });
    connect(&player_, &MediaPlayerWidget::playbackStateChanged, this, &NowPlaying::changed);
    connect(&player_, &MediaPlayerWidget::durationChanged, this, &NowPlaying::changed);
    connect(&player_, &MediaPlayerWidget::volumeChanged, this, &NowPlaying::changed);
    connect(&player_, &MediaPlayerWidget::seeked, this, &NowPlaying::seeked);
    connect(&window_, &MainWindow::captionChanged, this,
            [this](LabelControl label, const QString& caption) {
                // captionChanged reports other labels too; without this check their text would
                // land in author_.
                if (label != kNowPlayingLabel && label != kAuthorLabel) {
                    return;
                }
                const QString value = ToQString(CaptionValue(label, ToText(caption)));
                (label == kNowPlayingLabel ? title_ : author_) = value;
                emit changed();
            });
}

// Mixes two sources: title and author are the last captions heard, empty until the first
// captionChanged, while source and duration are asked of the player at each call.
NowPlaying::Item WindowNowPlaying::Current() const {
    return {title_, author_, player_.Source(), player_.Duration()};
}

NowPlaying::Status WindowNowPlaying::State() const {
    switch (player_.PlaybackState()) {
        case PlayState::Playing:
            return Status::Playing;
        case PlayState::Paused:
            return Status::Paused;
        case PlayState::Stopped:
            break;
    }
    // Reached for Stopped, and for a value outside the three cases.
    return Status::Stopped;
}

qint64 WindowNowPlaying::PositionMs() const {
    return player_.Position();
}

int WindowNowPlaying::Volume() const {
    return player_.Volume();
}

// Emits nothing itself; listeners hear of it through the player's volumeChanged, connected in the
// constructor.
void WindowNowPlaying::SetVolume(int volume) {
    player_.SetVolume(volume);
}

void WindowNowPlaying::Play() {
    player_.Play();
}

void WindowNowPlaying::Pause() {
    player_.Pause();
}

void WindowNowPlaying::TogglePlayPause() {
    player_.TogglePlayPause();
}

void WindowNowPlaying::Stop() {
    player_.Stop();
}

void WindowNowPlaying::SetPositionMs(qint64 position) {
    player_.SetPosition(position);
}

// Ends the wait of the item that plays, so the run goes on to its next item at once.
void WindowNowPlaying::Next() {
    lifetime_.EndCurrentWait();
}

void WindowNowPlaying::Raise() {
    // Clears only the minimized bit, so a window that was maximized and then minimized comes back
    // maximized.
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

// Goes through the window's close event, as closing it by hand does, so the window's own close
// handling still runs.
void WindowNowPlaying::Quit() {
    window_.close();
}

}  // namespace trelvano
