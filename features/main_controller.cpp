// Gesture handlers of the main window.
#include "features/main_controller.h"

#include <memory>
#include <mutex>
#include <utility>

#include "features/billboard_loader.h"
#include "features/playback_controller.h"
#include "features/process_state.h"
#include "features/share_link_actions.h"
#include "features/user_works_lister.h"
#include "features/web_link_opener.h"
#include "features/window_roles.h"
#include "features/works_exporter.h"

namespace trelvano {

MainController::MainController(UiHost& ui, ServiceHosts hosts, int startupPlayMode,
                               PlaybackBounds playbackBounds)
    : ui_(ui),
      hosts_(std::move(hosts)),
      startupPlayMode_(startupPlayMode),
      playbackBounds_(playbackBounds),
      runs_(ui_, hosts_, playbackBounds_) {}

void MainController::OnWindowCreated() {
    // Counted and begun here, not on the thread: a Refresh that comes before the thread has
    // started must already supersede it.
    ++runningLoads_;
    LoadGenerations::Ticket ticket = loads_.Begin(ui_);
    ui_.StartBackgroundThread([this, ticket]() mutable {
        ui_.ComboSetSelection(kPlayModeCombo, startupPlayMode_);
        LoadAllBillboards(ui_, hosts_, ticket, history_);
        --runningLoads_;
    });
}

void MainController::OnRefresh() {
    ++runningLoads_;
    LoadGenerations::Ticket ticket = loads_.Begin(ui_);
    ui_.StartBackgroundThread([this, ticket]() mutable {
        // A superseded load may be half-way through a row: once it is written, the lists are
        // emptied, unless a newer Refresh has taken over the work meanwhile. The emptying counts
        // as an open row, so that a newer Refresh waits for it in turn.
        loads_.WaitForOpenRows(ui_);
        if (ticket.BeginRow()) {
            for (ListControl list : kAllLists) {
                ui_.ListDeleteAllRows(list);
            }
            ticket.EndRow();
            LoadAllBillboards(ui_, hosts_, ticket, history_);
        }
        --runningLoads_;
    });
}

void MainController::OnGoDownload() {
    OpenWebLink(ui_, ui_.EditGetText(kMediaUrlEdit));
}

void MainController::OnOpenVideoPage() {
    const int row = ui_.ListGetCurrentRow(kVideoList);
    if (row == -1) {
        return;
    }
    OpenWebLink(ui_, ui_.ListGetCell(kVideoList, row, VideoColumn::Link));
}

void MainController::OnListDoubleClicked(ListControl list) {
    runs_.Start(RunStart{.list = list});
}

// The share-link jobs and the works listing make requests, so they run on background threads.
// A newer 单个播放 or listing supersedes an older one, whose request in flight then stops;
// batch adds run one after another, as each appends its rows after the last.
void MainController::OnPlayShareLink() {
    LoadGenerations::Ticket ticket = shareLinkPlays_.Begin(ui_);
    ui_.StartBackgroundThread(
        [this, ticket] { PlayShareLink(ui_, hosts_, [ticket] { return !ticket.GoesOn(); }); });
}

void MainController::OnBatchAddShareLinks() {
    ui_.StartBackgroundThread([this] {
        const std::lock_guard oneAtATime(batchAdds_);
        BatchAddShareLinks(ui_, hosts_);
    });
}

void MainController::OnListUserWorks() {
    LoadGenerations::Ticket ticket = worksListings_.Begin(ui_);
    auto listed = std::make_shared<ListedUser>();
    ui_.RunInBackground(
        [this, ticket, listed] {
            *listed = ListUserWorks(ui_, hosts_, kUserWorksPageLimit,
                                    [ticket] { return !ticket.GoesOn(); });
        },
        [ticket, listed] {
            if (ticket.GoesOn()) {
                ProcessState& slots = Slots();
                slots.UserSecUid = listed->secUid;
                slots.UserNickname = listed->nickname;
            }
        });
}

void MainController::OnExportUserWorks() {
    ExportUserWorks(ui_);
}

void MainController::OnExit() {
    ProcessState& slots = Slots();
    slots.UserSecUid.clear();
    slots.UserNickname.clear();
}

}  // namespace trelvano
