// The playback run: first item, then the single-loop, random and sequential phases.
#include "features/playback/playback_controller.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include "features/playback/media_resolver.h"
#include "features/ui/captions.h"
#include "features/ui/window_roles.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

namespace {

constexpr int kRandomMode = 1;
constexpr int kSingleLoopMode = 2;

int ClampToInt(double milliseconds) {
    const double clamped =
        std::clamp(milliseconds, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(clamped);
}

enum class Phase { First, SingleLoop, RandomPicks, RowsBelow, Over };

}  // namespace

// One run: which list, which phase of its modes it is in, and whether its item is being looked
// up, is playing out its wait, or is done with it.
struct PlaybackRuns::Run {
    enum class Step { Resolving, Waiting, WaitOver };

    ListControl list;
    PlaybackSettings settings;
    Phase phase = Phase::First;
    int playedInPhase = 0;
    // How many rows were below the current one when the sequential phase began.
    int rowsBelow = 0;
    Step step = Step::Resolving;
    int timer = 0;
    // How far into the first item the player starts (ms).
    int startMs = 0;
    // Set when the answer of the resolve in flight is no longer wanted: its request stops.
    std::shared_ptr<std::atomic<bool>> abandoned;
};

PlaybackRuns::PlaybackRuns(UiHost& ui, const ServiceHosts& hosts, const PlaybackBounds& bounds)
    : ui_(ui), hosts_(hosts), bounds_(bounds) {}

PlaybackRuns::~PlaybackRuns() {
    while (!runs_.empty()) {
        EndTop();
    }
}

void PlaybackRuns::Start(const RunStart& start) {
    if (!runs_.empty() && runs_.back()->step == Run::Step::Resolving) {
        // The item below was still being looked up: it counts as played, its wait over, so the
        // run below goes on at its next step once this one has ended.
        runs_.back()->abandoned->store(true);
        runs_.back()->step = Run::Step::WaitOver;
    }
    auto run = std::make_unique<Run>();
    run->list = start.list;
    run->settings = PlaybackSettingsFor(start.list);
    run->startMs = std::max(start.startMs, 0);
    if (start.mode >= 0) {
        ui_.ComboSetSelection(kPlayModeCombo, start.mode);
    }
    if (start.row >= 0) {
        ui_.ListSetCurrentRow(start.list, start.row);
    }
    runs_.push_back(std::move(run));
    if (ui_.IsClosing()) {
        EndTop();
        return;
    }
    Resolve(*runs_.back(), /*first=*/true);
}

// Moves the top run on once its wait is over; a run with nothing left to play ends, and the run
// below goes on if its own wait is over meanwhile.
void PlaybackRuns::Advance() {
    while (!runs_.empty()) {
        if (ui_.IsClosing()) {
            while (!runs_.empty()) {
                EndTop();
            }
            return;
        }
        Run& run = *runs_.back();
        if (run.step != Run::Step::WaitOver || NextItem(run)) {
            return;
        }
        EndTop();
    }
}

// Starts the run's next item, moving through the phases that have nothing left to play; false
// when the run is over.
bool PlaybackRuns::NextItem(Run& run) {
    while (run.phase != Phase::Over) {
        if (NextInPhase(run)) {
            return true;
        }
        BeginPhase(run);
    }
    return false;
}

// The mode is read afresh as each phase ends, as the user may change it during a wait.
void PlaybackRuns::BeginPhase(Run& run) {
    run.playedInPhase = 0;
    if (run.phase == Phase::First && Mode() == kSingleLoopMode) {
        run.phase = Phase::SingleLoop;
    } else if ((run.phase == Phase::First || run.phase == Phase::SingleLoop) &&
               Mode() == kRandomMode) {
        run.phase = Phase::RandomPicks;
    } else if (run.phase != Phase::RowsBelow) {
        // The rows below the current one, as many as there are now. A row the user picks during
        // a wait moves the run there; past the last row the run ends.
        run.phase = Phase::RowsBelow;
        const int current = ui_.ListGetCurrentRow(run.list);
        run.rowsBelow = current < 0 ? 0 : ui_.ListRowCount(run.list) - current - 1;
    } else {
        run.phase = Phase::Over;
    }
}

// Picks the phase's next row and starts its resolve; false when the phase is over.
bool PlaybackRuns::NextInPhase(Run& run) {
    switch (run.phase) {
        case Phase::SingleLoop: {
            if (run.playedInPhase >= bounds_.singleLoopRepeats) {
                return false;
            }
            const bool haveRow = run.settings.randomRepeat
                                     ? PickRandomRow(run.list)
                                     : RowExists(run.list, ui_.ListGetCurrentRow(run.list));
            if (!haveRow) {
                return false;
            }
            break;
        }
        case Phase::RandomPicks:
            if (run.playedInPhase >= bounds_.randomPicks || !PickRandomRow(run.list)) {
                return false;
            }
            break;
        case Phase::RowsBelow: {
            const int next = ui_.ListGetCurrentRow(run.list) + 1;
            // -1 + 1 would be the top of the list: with no current row left, the run ends too.
            if (run.playedInPhase >= run.rowsBelow || next == 0 || !RowExists(run.list, next)) {
                return false;
            }
            ui_.ListSetCurrentRow(run.list, next);
            break;
        }
        case Phase::First:
        case Phase::Over:
            return false;
    }
    ++run.playedInPhase;
    Resolve(run, /*first=*/false);
    return true;
}

// The current row is read afresh at each step: a row chosen during a wait plays next. The
// request and its parse run on another thread; the answer comes back as a queued call.
void PlaybackRuns::Resolve(Run& run, bool first) {
    run.step = Run::Step::Resolving;
    run.abandoned = std::make_shared<std::atomic<bool>>(false);
    auto found = std::make_shared<ItemInfo>();
    std::function<bool()> cancelled = [abandoned = run.abandoned, ui = &ui_] {
        return abandoned->load() || ui->IsClosing();
    };
    ui_.RunInBackground(
        [hosts = hosts_, link = CurrentCell(run.list, run.settings.linkColumn),
         isMusic = run.settings.isMusic, cancelled = std::move(cancelled), found] {
            if (isMusic) {
                found->playUrls = ResolveMusic(hosts, link, cancelled);
            } else {
                *found = ResolveVideo(hosts, link, cancelled);
            }
        },
        [this, run = &run, first, found, abandoned = run.abandoned] {
            // Checked first: an abandoned answer may come after the runs have gone.
            if (!abandoned->load()) {
                OnResolved(run, first, *found);
            }
        });
}

// Hands the item to the player and waits its length; an empty first item ends the run.
void PlaybackRuns::OnResolved(Run* run, bool first, const ItemInfo& info) {
    run->abandoned.reset();
    if (!run->settings.isMusic) {
        ShowResolvedVideo(ui_, info);
    }
    if (first && info.playUrls.empty()) {
        run->step = Run::Step::WaitOver;
        run->phase = Phase::Over;
        Advance();
        return;
    }
    // Only the first item starts part-way in; the wait is what is left of it.
    const int startMs = first ? run->startMs : 0;
    if (startMs > 0) {
        ui_.PlayerSetUrlFrom(info.playUrls, startMs);
    } else {
        ui_.PlayerSetUrl(info.playUrls);
    }
    double waitMilliseconds = -startMs;
    if (run->settings.isMusic) {
        const double seconds = LeadingInteger(CurrentCell(run->list, SongColumn::Length));
        waitMilliseconds += (seconds + (first ? 2 : 1)) * 1000.0;
    } else {
        waitMilliseconds += static_cast<double>(info.durationMs) + 300.0;
    }
    ui_.LabelSetCaption(kNowPlayingLabel,
                        NowPlayingCaption(CurrentCell(run->list, run->settings.titleColumn)));
    ui_.EditSetText(kMediaUrlEdit, info.playUrls);
    run->step = Run::Step::Waiting;
    run->timer = ui_.StartTimer(ClampToInt(waitMilliseconds), [this, run] { OnWaitOver(run); });
}

// A run below the top one keeps its wait over until the runs above it have ended.
void PlaybackRuns::OnWaitOver(Run* run) {
    run->timer = 0;
    run->step = Run::Step::WaitOver;
    if (OnTop(run)) {
        Advance();
    }
}

void PlaybackRuns::EndTop() {
    Run& run = *runs_.back();
    if (run.timer != 0) {
        ui_.CancelTimer(run.timer);
    }
    if (run.abandoned) {
        run.abandoned->store(true);
    }
    runs_.pop_back();
}

std::optional<ListControl> PlaybackRuns::TopList() const {
    if (runs_.empty()) {
        return std::nullopt;
    }
    return runs_.back()->list;
}

bool PlaybackRuns::OnTop(const Run* run) const {
    return !runs_.empty() && runs_.back().get() == run;
}

int PlaybackRuns::Mode() {
    return ui_.ComboGetSelection(kPlayModeCombo);
}

bool PlaybackRuns::RowExists(ListControl list, int row) {
    return row >= 0 && row < ui_.ListRowCount(list);
}

// Rows are 0 to count - 1: the pick never lands one past the last row. False when the list has
// no row to pick.
bool PlaybackRuns::PickRandomRow(ListControl list) {
    const int count = ui_.ListRowCount(list);
    if (count <= 0) {
        return false;
    }
    ui_.ListSetCurrentRow(list, ui_.RandomInt(0, count - 1));
    return true;
}

Text PlaybackRuns::CurrentCell(ListControl list, int column) {
    return ui_.ListGetCell(list, ui_.ListGetCurrentRow(list), column);
}

PlaybackSettings PlaybackSettingsFor(ListControl list) {
    switch (list) {
        case kHotTopicsList:  // hot topics: a single-loop repeat picks a random row
            return {.linkColumn = TopicColumn::Link,
                    .titleColumn = TopicColumn::Title,
                    .randomRepeat = true};
        case kRisingTopicsList:
            return {.linkColumn = TopicColumn::Link, .titleColumn = TopicColumn::Title};
        case kCustomList:
            return {.linkColumn = CustomColumn::Link, .titleColumn = CustomColumn::Title};
        case kUserWorksList:
            return {.linkColumn = WorksColumn::Link, .titleColumn = WorksColumn::Title};
        case kHotSongsList:
            return {
                .linkColumn = SongColumn::Link, .titleColumn = SongColumn::Name, .isMusic = true};
        case kVideoList:
            break;
    }
    return {.linkColumn = VideoColumn::Link, .titleColumn = VideoColumn::Title};
}

}  // namespace trelvano
