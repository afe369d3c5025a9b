// Gesture handlers of the main window.
#include "app/main_controller.h"

#include <utility>

namespace trelvano {

// The host is held by reference and must outlive the controller, while the service hosts are moved
// into a member.
MainController::MainController(UiHost& ui, ServiceHosts hosts) : ui_(ui), hosts_(std::move(hosts)) {}

void MainController::OnWindowCreated() {}
void MainController::OnRefresh() {}
// The box is read at each gesture and passed on unchanged, even when empty.
void MainController::OnGoDownload() { ui_.OpenWithDefaultHandler(ui_.EditGetText(EditControl::编辑框1)); }
void MainController::OnOpenVideoPage() {}
void MainController::OnListDoubleClicked(ListControl) {}
void MainController::OnPlayShareLink() {}
void MainController::OnBatchAddShareLinks() {}
void MainController::OnListUserWorks() {}
void MainController::OnExportUserWorks() {}
void MainController::OnExit() {}

}  // namespace trelvano
