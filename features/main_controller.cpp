// Gesture handlers of the main window.
#include "features/main_controller.h"

#include <utility>

#include "features/billboard_loader.h"
#include "features/playback_controller.h"
#include "features/process_state.h"
#include "features/share_link_actions.h"
#include "features/user_works_lister.h"
#include "features/window_roles.h"
#include "features/works_exporter.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {

bool IsWebLink(const Text& link) {
    return StartsWithIgnoringCase(link, "http://") || StartsWithIgnoringCase(link, "https://");
}

}  // namespace

MainController::MainController(UiHost& ui, ServiceHosts hosts, int startupPlayMode)
    : ui_(ui), hosts_(std::move(hosts)), startupPlayMode_(startupPlayMode) {}

void MainController::OnWindowCreated() {
    loading_ = true;
    ui_.StartBackgroundThread([this] {
        ui_.ComboSetSelection(kPlayModeCombo, startupPlayMode_);
        LoadAllBillboards(ui_, hosts_);
        loading_ = false;
    });
}

void MainController::OnRefresh() {
    if (loading_.exchange(true)) {
        return;
    }
    for (ListControl list : {kUserWorksList, kHotSongsList, kCustomList, kHotTopicsList,
                             kRisingTopicsList, kVideoList}) {
        ui_.ListDeleteAllRows(list);
    }
    LoadAllBillboards(ui_, hosts_);
    loading_ = false;
}

void MainController::OnGoDownload() {
    ui_.OpenWithDefaultHandler(ui_.EditGetText(kMediaUrlEdit));
}

void MainController::OnOpenVideoPage() {
    const int row = ui_.ListGetCurrentRow(kVideoList);
    if (row == -1) {
        return;
    }
    const Text link = ui_.ListGetCell(kVideoList, row, VideoColumn::Link);
    if (IsWebLink(link)) {
        ui_.OpenWithDefaultHandler(link);
    }
}

void MainController::OnListDoubleClicked(ListControl list) {
    PlayFromCurrentRow(ui_, hosts_, list);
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
