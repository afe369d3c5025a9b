// What the window's gestures do: the start-up load, Refresh, the two links handed to the
// default handler, and dispatch to playback and the features. No toolkit code lives here.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "features/lists/load_generations.h"
#include "features/lists/user_works_lister.h"
#include "features/playback/playback_controller.h"
#include "features/service/service_hosts.h"
#include "features/state/last_run_offer.h"
#include "features/ui/ui_host.h"

namespace trelvano {

class BillboardHistory;

class MainController {
  public:
    // `startupPlayMode` is the play mode the start-up load selects: sequential unless the
    // program remembered another one from its last run.
    MainController(UiHost& ui, ServiceHosts hosts, int startupPlayMode = 0,
                   PlaybackBounds playbackBounds = {});

    // The window has been created: start the background load of the four billboards.
    void OnWindowCreated();
    // Double-click on the refresh button. Supersedes any load still running (the start-up load or
    // an earlier Refresh, which then add no further rows): the lists are emptied and all four
    // billboards load again, so the lists only ever hold the rows of one load. The load runs on a
    // background thread, as the start-up load does.
    void OnRefresh();
    // Click on "去下载": the edit box's text, when it is a web link.
    void OnGoDownload();
    // Right click on a row of kVideoList: open the row's video page.
    void OnOpenVideoPage();
    // Double-click on a row of any of the six lists: a new run on top of any running one.
    void OnListDoubleClicked(ListControl list);
    // Clicks on "单个播放", "批量添加", "用户全部作品" and "保存".
    void OnPlayShareLink();
    void OnBatchAddShareLinks();
    void OnListUserWorks();
    // "保存": the txt export, named after the user of the newest listing.
    void OnExportUserWorks();
    // The exit routine; the host runs it once when the program ends. It forgets the listed user.
    void OnExit();

    // Every completed billboard load from now on goes to `history` (none: no history kept).
    void KeepHistoryIn(BillboardHistory* history) { history_ = history; }

    // Remembers the run going as the window closes in `stateFolder`, and offers it back once
    // the lists of the next start have loaded. Before OnWindowCreated.
    void KeepLastRunIn(std::string stateFolder);
    // GUI thread, as the window closes (before the runs are let go).
    void OnClosing();
    // Waits until what OnClosing began writing is on disk.
    void FinishClosing();

    // True while a billboard load (start-up or Refresh) has not yet returned.
    bool IsLoadingBillboards() const { return runningLoads_.load() > 0; }
    // True while a playback run, or a run started inside it, goes on.
    bool IsPlayingARun() const { return runs_.Depth() > 0; }

    // Whose works the newest listing shows, known once its first page has come (empty before
    // any): the exports are named after this user.
    ListedUser LastListedUser() const {
        const std::lock_guard lock(listedUserMutex_);
        return listedUser_;
    }

  private:
    // Once, after the first load that ran to its end.
    void OfferLastRunOnce(const LoadGenerations::Ticket& ticket);

    UiHost& ui_;
    ServiceHosts hosts_;
    int startupPlayMode_;
    PlaybackBounds playbackBounds_;
    LoadGenerations loads_;
    std::atomic<int> runningLoads_{0};
    BillboardHistory* history_ = nullptr;
    PlaybackRuns runs_;
    // Refers to runs_, so it goes first.
    std::unique_ptr<LastRunOffer> lastRun_;
    std::atomic<bool> lastRunOffered_{false};
    LoadGenerations shareLinkPlays_;
    LoadGenerations worksListings_;
    // Written by the listing's thread, read by the GUI thread.
    mutable std::mutex listedUserMutex_;
    ListedUser listedUser_;
    std::mutex batchAdds_;
};

}  // namespace trelvano
