// Plays a list's current row and keeps going through the list as the play mode says.
#pragma once

#include "features/service_hosts.h"
#include "features/ui_host.h"

namespace trelvano {

// How one list is played: which columns hold the link and the title, and what resolves it.
struct PlaybackSettings {
    int linkColumn = 3;
    int titleColumn = 1;
    bool isMusic = false;
    // Single-loop repeats pick a random row instead of repeating the current one.
    bool randomRepeat = false;
};

PlaybackSettings PlaybackSettingsFor(ListControl list);

// How long the mode phases of a run last at most.
struct PlaybackBounds {
    int singleLoopRepeats = 30000;
    int randomPicks = 3000;
};

// Answers a double-click on a row; returns when the run's last phase is done (or the window
// closes). Waits keep the window live, so other runs may nest inside this one. A run plays only
// rows that exist: when the row a phase would play next is not there (past the last row, no
// current row left, an empty list), that phase ends; it never starts again from the top.
void PlayFromCurrentRow(UiHost& ui, const ServiceHosts& hosts, ListControl list,
                        const PlaybackBounds& bounds = {});

}  // namespace trelvano
