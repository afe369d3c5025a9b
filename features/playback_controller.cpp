// The playback run: first item, then the single-loop, random and sequential phases.
#include "features/playback_controller.h"

#include <algorithm>
#include <limits>

#include "features/captions.h"
#include "features/media_resolver.h"
#include "features/process_state.h"
#include "features/window_roles.h"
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

class PlaybackRun {
  public:
    PlaybackRun(UiHost& ui, const ServiceHosts& hosts, ListControl list,
                const PlaybackBounds& bounds)
        : ui_(ui),
          hosts_(hosts),
          list_(list),
          settings_(PlaybackSettingsFor(list)),
          bounds_(bounds) {}

    void Run() {
        if (!PlayItem(/*first=*/true)) {
            return;
        }
        if (Mode() == kSingleLoopMode) {
            PlaySingleLoop();
        }
        if (Mode() == kRandomMode) {
            PlayRandomPicks();
        }
        PlayRowsBelow();
    }

  private:
    int Mode() { return ui_.ComboGetSelection(kPlayModeCombo); }
    bool GoesOn() { return !ui_.IsClosing(); }
    bool RowExists(int row) { return row >= 0 && row < ui_.ListRowCount(list_); }

    void PlaySingleLoop() {
        for (int i = 0; i < bounds_.singleLoopRepeats && GoesOn(); ++i) {
            const bool haveRow =
                settings_.randomRepeat ? PickRandomRow() : RowExists(ui_.ListGetCurrentRow(list_));
            if (!haveRow) {
                return;
            }
            PlayItem(/*first=*/false);
        }
    }

    void PlayRandomPicks() {
        for (int i = 0; i < bounds_.randomPicks && GoesOn(); ++i) {
            if (!PickRandomRow()) {
                return;
            }
            PlayItem(/*first=*/false);
        }
    }

    // The rows below the current one, as many as there were below it when the phase began. A
    // row the user picks during a wait moves the run there; past the last row the run ends.
    void PlayRowsBelow() {
        const int current = ui_.ListGetCurrentRow(list_);
        const int remaining = current < 0 ? 0 : ui_.ListRowCount(list_) - current - 1;
        for (int i = 0; i < remaining && GoesOn(); ++i) {
            const int next = ui_.ListGetCurrentRow(list_) + 1;
            // -1 + 1 would be the top of the list: with no current row left, the run ends too.
            if (next == 0 || !RowExists(next)) {
                return;
            }
            ui_.ListSetCurrentRow(list_, next);
            PlayItem(/*first=*/false);
        }
    }

    // Rows are 0 to count - 1: the pick never lands one past the last row. False when the list
    // has no row to pick.
    bool PickRandomRow() {
        const int count = ui_.ListRowCount(list_);
        if (count <= 0) {
            return false;
        }
        ui_.ListSetCurrentRow(list_, ui_.RandomInt(0, count - 1));
        return true;
    }

    // The current row is read afresh at each step: a row chosen during a wait plays next.
    Text CurrentCell(int column) {
        return ui_.ListGetCell(list_, ui_.ListGetCurrentRow(list_), column);
    }

    // Answers false when the first item resolved to nothing, which ends the run.
    bool PlayItem(bool first) {
        const Text link = CurrentCell(settings_.linkColumn);
        const Text url =
            settings_.isMusic ? ResolveMusic(hosts_, link) : ResolveVideo(ui_, hosts_, link);
        if (first && url.empty()) {
            return false;
        }
        ui_.PlayerSetUrl(url);
        double waitMilliseconds = 0;
        if (settings_.isMusic) {
            const double seconds = LeadingInteger(CurrentCell(SongColumn::Length));
            waitMilliseconds = (seconds + (first ? 2 : 1)) * 1000.0;
        } else {
            waitMilliseconds = static_cast<double>(Slots().CurrentDuration) + 300.0;
        }
        ui_.LabelSetCaption(kNowPlayingLabel,
                            NowPlayingCaption(CurrentCell(settings_.titleColumn)));
        ui_.EditSetText(kMediaUrlEdit, url);
        ui_.WaitResponsive(ClampToInt(waitMilliseconds));
        return true;
    }

    UiHost& ui_;
    const ServiceHosts& hosts_;
    ListControl list_;
    PlaybackSettings settings_;
    PlaybackBounds bounds_;
};

}  // namespace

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

void PlayFromCurrentRow(UiHost& ui, const ServiceHosts& hosts, ListControl list,
                        const PlaybackBounds& bounds) {
    PlaybackRun(ui, hosts, list, bounds).Run();
}

}  // namespace trelvano
