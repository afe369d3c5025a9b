// "保存到本地": saves list rows and the playing item to disk, started in the order asked, on
// threads of their own so the window never waits for the network or the disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "features/saving/media_fetcher.h"
#include "features/saving/media_save_item.h"
#include "features/saving/media_tags.h"
#include "features/service/service_hosts.h"
#include "features/ui/ui_host.h"

namespace trelvano {

// Hears how the saves go. OnQueued runs on the thread that called Save, the others on the
// saving thread.
class MediaSaveObserver {
  public:
    virtual ~MediaSaveObserver() = default;
    virtual void OnQueued(int job, const Text& title) = 0;
    virtual void OnStarted(int job) = 0;
    virtual void OnProgress(int job, std::uint64_t received,
                            std::optional<std::uint64_t> total) = 0;
    virtual void OnFinished(int job, const SaveOutcome& outcome) = 0;
};

// Downloads the program runs at once at most: polite to the service, and enough to fill a home
// line.
inline constexpr int kDownloadsAtOnce = 2;

class MediaSaver {
  public:
    // `lanes` saves run at once (one at a time unless told otherwise).
    MediaSaver(ServiceHosts hosts, SaveFolders folders, MediaSaveObserver& observer,
               std::unique_ptr<MediaFetcher> fetcher = MakeTransportMediaFetcher(), int lanes = 1);
    // Cancels every save and waits for the saving thread.
    ~MediaSaver();
    MediaSaver(const MediaSaver&) = delete;
    MediaSaver& operator=(const MediaSaver&) = delete;

    // Queues the item and answers its job number. The job's events go to `jobObserver` when
    // given (it must outlive the saver), else to the saver's observer. A save runs alone, so
    // single saves go one at a time in the order asked; saves queued `together` (the works of a
    // batch) share the lanes with each other.
    int Save(MediaSaveItem item, MediaSaveObserver* jobObserver = nullptr, bool together = false);
    // A queued save never starts; a running one stops and leaves no file behind.
    void Cancel(int job);

  private:
    struct Job {
        int number = 0;
        MediaSaveItem item;
        MediaSaveObserver* observer = nullptr;
        bool together = false;
    };

    void Work();
    // Whether a lane may take the first queued job now.
    bool MayStartNext() const;
    void RunJob(const Job& job);
    bool IsCancelled(int job);
    // Waits, unless the job is cancelled first; answers false then.
    bool Pause(int job, std::chrono::milliseconds time);

    const ServiceHosts hosts_;
    const SaveFolders folders_;
    MediaSaveObserver& observer_;
    std::unique_ptr<MediaFetcher> fetcher_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::set<int> cancelled_;
    int lastJob_ = 0;
    std::set<int> running_;      // the jobs on the saving threads
    bool runningAlone_ = false;  // one of them is a save that runs alone
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The current row of `list` as an item to save: its title and link columns and its kind as
// playback reads them; nullopt when no row is current.
std::optional<MediaSaveItem> SaveItemForCurrentRow(UiHost& ui, ListControl list);
// Row `row` of `list` as an item to save, read as SaveItemForCurrentRow reads it.
MediaSaveItem SaveItemForRow(UiHost& ui, ListControl list, int row);

// The playing item: the URLs the player holds and the now-playing line (with or without its
// "正在播放 " prefix); its kind is told by the answer.
MediaSaveItem SaveItemForNowPlaying(const Text& urls, const Text& nowPlayingLine);

// What a save fetches and what the saved file is labelled with.
struct SaveSource {
    Text urls;
    MediaTags tags;
};

// The play URLs to save for an item: the item's own, or its row's link resolved as playback
// resolves it, without touching what playback shows; and the labels read on the way.
// `cancelled` ends the lookup early.
SaveSource ResolveSaveSource(const ServiceHosts& hosts, const MediaSaveItem& item,
                             const std::function<bool()>& cancelled = {});
// Only the play URLs of ResolveSaveSource.
Text ResolveForSaving(const ServiceHosts& hosts, const MediaSaveItem& item,
                      const std::function<bool()>& cancelled = {});

// Labels the complete file at `partPath` with `tags`; a file that cannot be labelled stays as it
// came, with a line on stderr.
void LabelSavedFile(const std::string& partPath, const MediaTags& tags);

// "保存失败：<title>（<reason>）".
Text SaveFailureMessage(const Text& title, const Text& reason);

}  // namespace trelvano
