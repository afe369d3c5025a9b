// Gesture handlers of the main window.
#include "features/main_controller.h"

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
      playbackBounds_(playbackBounds) {}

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
    loads_.WaitForOpenRows(ui_);
    // A newer Refresh that ran during the wait has done the work already.
    if (ticket.GoesOn()) {
        for (ListControl list : {kUserWorksList, kHotSongsList, kCustomList, kHotTopicsList,
                                 kRisingTopicsList, kVideoList}) {
            ui_.ListDeleteAllRows(list);
        }
        LoadAllBillboards(ui_, hosts_, ticket, history_);
    }
    --runningLoads_;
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
    PlayFromCurrentRow(ui_, hosts_, list, playbackBounds_);
}

void MainController::OnPlayShareLink() {
    PlayShareLink(ui_, hosts_);
}
void MainController::OnBatchAddShareLinks() {
    BatchAddShareLinks(ui_, hosts_);
}
void MainController::OnListUserWorks() {
    ListUserWorks(ui_, hosts_);
}
void MainController::OnExportUserWorks() {
    ExportUserWorks(ui_);
}

void MainController::OnExit() {
    ProcessState& slots = Slots();
    slots.CurrentDiggCount.clear();
    slots.CurrentCommentCount.clear();
    slots.CurrentDescription.clear();
    slots.UserSecUid.clear();
    slots.UserNickname.clear();
}

}  // namespace trelvano
