// Remembering the run at close and offering it back at the next start.
#include "features/state/last_run_offer.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "features/playback/item_info.h"
#include "features/playback/media_resolver.h"
#include "features/ui/captions.h"
#include "features/ui/window_roles.h"
#include "text/charset.h"

namespace trelvano {
namespace {

int PageOf(ListControl list) {
    switch (list) {
        case kHotTopicsList:
            return TabPage::HotTopics;
        case kRisingTopicsList:
            return TabPage::RisingTopics;
        case kHotSongsList:
            return TabPage::HotSongs;
        case kCustomList:
            return TabPage::CustomList;
        case kUserWorksList:
            return TabPage::UserWorks;
        case kVideoList:
            break;
    }
    return TabPage::Videos;
}

}  // namespace

Text LastRunQuestion(const Text& title) {
    return Utf8ToGbk("上次播放到《") + title + Utf8ToGbk("》，继续？");
}

Text LastRunGoneQuestion(const Text& title) {
    return Utf8ToGbk("《") + title + Utf8ToGbk("》已不在榜单里了，单独播放它？");
}

LastRunOffer::LastRunOffer(UiHost& ui, const ServiceHosts& hosts, PlaybackRuns& runs,
                           std::string folder)
    : ui_(ui), hosts_(hosts), runs_(runs), store_(std::move(folder)) {}

LastRunOffer::~LastRunOffer() {
    FinishWriting();
}

void LastRunOffer::Remember() {
    const std::optional<ListControl> list = runs_.TopList();
    if (!list || writing_.joinable()) {
        return;
    }
    const int row = ui_.ListGetCurrentRow(*list);
    const PlaybackSettings settings = PlaybackSettingsFor(*list);
    RememberedRun run;
    run.list = *list;
    run.link = ui_.ListGetCell(*list, row, settings.linkColumn);
    run.itemId = FindItemId(run.link);
    if (row < 0 || run.itemId.empty()) {
        return;
    }
    run.title = ui_.ListGetCell(*list, row, settings.titleColumn);
    run.mode = ui_.ComboGetSelection(kPlayModeCombo);
    run.positionMs = ui_.PlayerPositionMs();
    // The window is closing, so the host takes no new background routine: a thread of our own,
    // which the end of the program waits for.
    writing_ = std::thread([store = store_, run = std::move(run)] {
        if (const int error = store.Write(run); error != 0) {
            std::fprintf(stderr, "trelvano: the last run could not be kept in %s: %s\n",
                         store.FilePath().c_str(), std::generic_category().message(error).c_str());
        }
    });
}

void LastRunOffer::FinishWriting() {
    if (writing_.joinable()) {
        writing_.join();
    }
}

void LastRunOffer::OfferAfterLoad() {
    const std::optional<RememberedRun> run = store_.Read();
    if (!run) {
        return;
    }
    // A list that did not come back (the works of a user are not listed at start) has nothing
    // to go on with.
    if (ui_.ListRowCount(run->list) == 0) {
        store_.Remove();
        return;
    }
    ui_.ShowOffer(
        LastRunQuestion(run->title), Utf8ToGbk("继续"), [this, run = *run] { GoOn(run); },
        [this] { Forget(); });
}

// Either answer takes the remembered run off the file: the run that goes on is remembered
// afresh when the window closes.
void LastRunOffer::GoOn(const RememberedRun& run) {
    Forget();
    const int row = FindRow(run);
    if (row < 0) {
        ui_.ShowOffer(
            LastRunGoneQuestion(run.title), Utf8ToGbk("播放"), [this, run] { PlayAlone(run); },
            [] {});
        return;
    }
    ui_.TabSelectPage(kPages, PageOf(run.list));
    ui_.ListScrollIntoView(run.list, row);
    runs_.Start(
        RunStart{.list = run.list, .row = row, .mode = run.mode, .startMs = run.positionMs});
}

// The row whose link names the item, -1 when none does. The id is looked for as plain text
// first, so only a row that holds it has its link parsed.
int LastRunOffer::FindRow(const RememberedRun& run) {
    const int column = PlaybackSettingsFor(run.list).linkColumn;
    const int rows = ui_.ListRowCount(run.list);
    for (int row = 0; row < rows; ++row) {
        const Text link = ui_.ListGetCell(run.list, row, column);
        if (link.find(run.itemId) != Text::npos && FindItemId(link) == run.itemId) {
            return row;
        }
    }
    return -1;
}

// The item alone, from its remembered link, as a share-link play hands one to the player.
void LastRunOffer::PlayAlone(const RememberedRun& run) {
    const bool isMusic = PlaybackSettingsFor(run.list).isMusic;
    auto found = std::make_shared<ItemInfo>();
    ui_.RunInBackground(
        [hosts = hosts_, link = run.link, isMusic, found, ui = &ui_] {
            const auto cancelled = [ui] { return ui->IsClosing(); };
            if (isMusic) {
                found->playUrls = ResolveMusic(hosts, link, cancelled);
            } else {
                *found = ResolveVideo(hosts, link, cancelled);
            }
        },
        [this, run, isMusic, found] {
            if (found->playUrls.empty()) {
                return;
            }
            if (!isMusic) {
                ShowResolvedVideo(ui_, *found);
            }
            ui_.PlayerSetUrlFrom(found->playUrls, run.positionMs);
            ui_.LabelSetCaption(kNowPlayingLabel, NowPlayingCaption(run.title));
            ui_.EditSetText(kMediaUrlEdit, found->playUrls);
        });
}

// Removing the file is disk work: not on the GUI thread.
void LastRunOffer::Forget() {
    ui_.StartBackgroundThread([store = store_] { store.Remove(); });
}

}  // namespace trelvano
