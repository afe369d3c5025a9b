// Gesture handlers of the main window.
#include "features/main_controller.h"

#include <mutex>
#include <utility>

#include "features/lists/billboard_loader.h"
#include "features/lists/share_link_actions.h"
#include "features/lists/user_works_lister.h"
#include "features/lists/works_exporter.h"
#include "features/playback/playback_controller.h"
#include "features/ui/web_link_opener.h"
#include "features/ui/window_roles.h"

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
        OfferLastRunOnce(ticket);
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
            OfferLastRunOnce(ticket);
        }
        --runningLoads_;
    });
}

void MainController::KeepLastRunIn(std::string stateFolder) {
    lastRun_ = std::make_unique<LastRunOffer>(ui_, hosts_, runs_, std::move(stateFolder));
}

void MainController::OnClosing() {
    if (lastRun_) {
        lastRun_->Remember();
    }
}

void MainController::FinishClosing() {
    if (lastRun_) {
        lastRun_->FinishWriting();
    }
}

// A load superseded by a Refresh leaves the offer to the Refresh's load.
void MainController::OfferLastRunOnce(const LoadGenerations::Ticket& ticket) {
    if (lastRun_ && ticket.GoesOn() && !lastRunOffered_.exchange(true)) {
        lastRun_->OfferAfterLoad();
    }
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
    ui_.StartBackgroundThread([this, ticket] {
        ListUserWorks(
            ui_, hosts_, kUserWorksPageLimit, [ticket] { return !ticket.GoesOn(); },
            [this, ticket](const ListedUser& user) {
                // Known before the closing message, so an export right after it is named;
                // checked under the lock, so a superseded listing never writes over a newer one.
                const std::lock_guard lock(listedUserMutex_);
                if (ticket.GoesOn()) {
                    listedUser_ = user;
                }
            });
    });
}

void MainController::OnExportUserWorks() {
    ExportUserWorks(ui_, LastListedUser().nickname);
}

void MainController::OnExit() {
    const std::lock_guard lock(listedUserMutex_);
    listedUser_ = ListedUser{};
}

}  // namespace trelvano
