// What the window's gestures do: the start-up load, Refresh, the two links handed to the
// default handler, and dispatch to playback and the features. No toolkit code lives here.
#pragma once

#include <atomic>

#include "features/service_hosts.h"
#include "features/ui_host.h"

namespace trelvano {

class MainController {
  public:
    // `startupPlayMode` is the play mode the start-up load selects: sequential unless the
    // program remembered another one from its last run.
    MainController(UiHost& ui, ServiceHosts hosts, int startupPlayMode = 0);

    // The window has been created: start the background load of the four billboards.
    void OnWindowCreated();
    // Double-click on 按钮6. Refused while a billboard load (start-up or Refresh) is running,
    // so that rows of two loads never mix in one list.
    void OnRefresh();
    // Click on 按钮1 "去下载": the edit box's text, unchanged.
    void OnGoDownload();
    // Right click on a row of 超级列表框6: open the row's video page (http and https only,
    // since the link comes from the service).
    void OnOpenVideoPage();
    // Double-click on a row of any of the six lists.
    void OnListDoubleClicked(ListControl list);
    // Clicks on 按钮2, 按钮3, 按钮4 and 按钮5.
    void OnPlayShareLink();
    void OnBatchAddShareLinks();
    void OnListUserWorks();
    void OnExportUserWorks();
    // The exit routine; the host runs it once when the program ends.
    void OnExit();

    bool IsLoadingBillboards() const { return loading_.load(); }

  private:
    UiHost& ui_;
    ServiceHosts hosts_;
    int startupPlayMode_;
    // Set from the start of the background load or a Refresh until its four loads are done.
    std::atomic<bool> loading_{false};
};

}  // namespace trelvano
