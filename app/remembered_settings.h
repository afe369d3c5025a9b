// What the program remembers between runs in the desktop's configuration folder: the player's
// volume and mute, the play mode, the window's position, the service's host names where a
// person has set them by hand, and the person's own cookie for the service (the file is then
// the owner's alone: mode 0600).
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

#include "features/service/service_hosts.h"

namespace trelvano {

class MainWindow;

struct RememberedSettings {
    // Each is empty when nothing (or nothing usable) is remembered: the program's own default
    // holds then.
    std::optional<int> volume;  // 0 to 100
    std::optional<bool> muted;
    std::optional<int> playMode;  // the index of the play mode box
    // False turns the player's hardware decoding off (it is on where safe by default).
    std::optional<bool> hardwareDecoding;
    std::optional<QPoint> windowPosition;
    // The defaults, with the host names the file sets in their place.
    ServiceHosts hosts;
    // How many days the billboard history keeps a load ([history] keepDays); 0 keeps no history.
    int historyKeepDays = 180;
    // False when the file could not be read or parsed: it is left as it is for its owner.
    bool writable = true;
    // One line for the standard error when something in the file was not usable; else empty.
    QString note;
};

// "$XDG_CONFIG_HOME/trelvano/trelvano.conf", with ~/.config when the variable is not set.
QString SettingsFilePath();

// "$XDG_DATA_HOME/trelvano/history.sqlite3", with ~/.local/share when the variable is not set.
QString HistoryFilePath();

// A missing file gives the defaults silently; a damaged or unreadable one gives them with a note.
RememberedSettings LoadSettings(const QString& path);

// Volume, mute and a position that lies on a screen; the play mode is the start-up load's to set.
void ApplySettings(const RememberedSettings& settings, MainWindow& window);

// Writes what the window shows now; the host names and anything else in the file stay as they
// are. False when the file could not be written.
bool SaveSettings(const QString& path, MainWindow& window);

// Writes the person's cookie as "[service] cookie=" ("" removes it); everything else stays. The
// file is readable by its owner alone before the cookie goes in. False when it could not be
// written. A disk write: never on the GUI thread.
bool SaveServiceCookie(const QString& path, const Text& cookie);

}  // namespace trelvano
