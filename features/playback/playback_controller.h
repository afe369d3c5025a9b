// Plays a list's current row and keeps going through the list as the play mode says.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "features/playback/item_info.h"
#include "features/service/service_hosts.h"
#include "features/ui/ui_host.h"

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

// Where a run begins: the list's current row, or a given row, and what the player is told.
struct RunStart {
    ListControl list = ListControl::Video;
    // The row to make current before the first item; -1 keeps the list's current row.
    int row = -1;
    // The play mode to select first; -1 keeps the one selected.
    int mode = -1;
    // How far into the first item the player starts (ms).
    int startMs = 0;
};

// The runs of the window, one on top of the other. A run plays only rows that exist: when the
// row a phase would play next is not there (past the last row, no current row left, an empty
// list), that phase ends; it never starts again from the top. A run is explicit state driven by
// timers and by resolves answering: nothing here waits, so the GUI thread stays free.
class PlaybackRuns {
  public:
    PlaybackRuns(UiHost& ui, const ServiceHosts& hosts, const PlaybackBounds& bounds = {});
    ~PlaybackRuns();
    PlaybackRuns(const PlaybackRuns&) = delete;
    PlaybackRuns& operator=(const PlaybackRuns&) = delete;

    // A double-click on a row: a new run on top of the others. The run below goes on once this
    // one has ended, at its next step. GUI thread.
    void Start(const RunStart& start);
    // How many runs there are, the one on top included.
    int Depth() const { return static_cast<int>(runs_.size()); }
    // The list of the run on top; nullopt when no run is going.
    std::optional<ListControl> TopList() const;

  private:
    struct Run;
    void Advance();
    bool NextItem(Run& run);
    bool NextInPhase(Run& run);
    void BeginPhase(Run& run);
    void Resolve(Run& run, bool first);
    void OnResolved(Run* run, bool first, const ItemInfo& info);
    void OnWaitOver(Run* run);
    void EndTop();
    bool OnTop(const Run* run) const;
    bool RowExists(ListControl list, int row);
    bool PickRandomRow(ListControl list);
    Text CurrentCell(ListControl list, int column);
    int Mode();

    UiHost& ui_;
    const ServiceHosts& hosts_;
    PlaybackBounds bounds_;
    std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace trelvano
