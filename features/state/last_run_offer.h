// Going on with the run the program was playing when it last closed: remembered as the window
// closes, offered in one line once the lists have loaded, never started without being asked.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "features/playback/playback_controller.h"
#include "features/service/service_hosts.h"
#include "features/state/last_run_store.h"
#include "features/ui/ui_host.h"

namespace trelvano {

// "上次播放到《title》，继续？" (GBK; the title is GBK).
Text LastRunQuestion(const Text& title);
// "《title》已不在榜单里了，单独播放它？" (GBK).
Text LastRunGoneQuestion(const Text& title);

class LastRunOffer {
  public:
    LastRunOffer(UiHost& ui, const ServiceHosts& hosts, PlaybackRuns& runs, std::string folder);
    // Waits for a write Remember began.
    ~LastRunOffer();
    LastRunOffer(const LastRunOffer&) = delete;
    LastRunOffer& operator=(const LastRunOffer&) = delete;

    // GUI thread, as the window closes: the run on top, its current row's item and where the
    // player is, written on a thread of its own. With no run going the file is left as it is.
    void Remember();
    // Waits until what Remember began is on disk.
    void FinishWriting();
    // A background thread, once the lists have loaded: reads the file and offers the run. A run
    // whose list is not there (unknown or empty) is forgotten without a word.
    void OfferAfterLoad();

  private:
    void GoOn(const RememberedRun& run);
    void PlayAlone(const RememberedRun& run);
    int FindRow(const RememberedRun& run);
    void Forget();

    UiHost& ui_;
    const ServiceHosts& hosts_;
    PlaybackRuns& runs_;
    const LastRunStore store_;
    std::thread writing_;
};

}  // namespace trelvano
