// The saving thread and what it saves.
#include "features/saving/media_saver.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "features/playback/item_info.h"
#include "features/playback/media_resolver.h"
#include "features/playback/playback_controller.h"
#include "features/saving/media_download.h"
#include "features/saving/saved_item_tags.h"
#include "features/ui/captions.h"
#include "features/ui/window_roles.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {
// Nice values run from -20 to 19, and a higher one yields the processor to others.
constexpr int kSavingThreadNiceness = 10;
}

MediaSaver::MediaSaver(ServiceHosts hosts, SaveFolders folders, MediaSaveObserver& observer,
                       std::unique_ptr<MediaFetcher> fetcher, int lanes)
    : hosts_(std::move(hosts)),
      folders_(std::move(folders)),
      observer_(observer),
      fetcher_(std::move(fetcher)) {
    // The threads start in the body, when the members they use are already built. A lane count of
    // 0 or less still gives one worker, as queued jobs would otherwise never run.
    for (int lane = 0; lane < std::max(lanes, 1); ++lane) {
        workers_.emplace_back([this] { Work(); });
    }
}

// Queued jobs are not dropped: the workers still take each one, and RunJob reports it as cancelled
// because stopping_ is set. Observers must therefore stay alive until the threads are joined.
MediaSaver::~MediaSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

// Queues the item and returns its job number, without waiting for the save. Events go to
// jobObserver when given, otherwise to the common observer; a jobObserver has to live until its
// job's OnFinished.
int MediaSaver::Save(MediaSaveItem item, MediaSaveObserver* jobObserver, bool together) {
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        number = ++lastJob_;
    }
    // Heard before the saving thread can take the job, so the start never comes first.
    MediaSaveObserver* observer = jobObserver != nullptr ? jobObserver : &observer_;
    // Called without the lock, so an observer may call back into the saver. The title is read here
    // because the item is moved into the queue below.
    observer->OnQueued(number, item.title);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({number, std::move(item), observer, together});
    }
    changed_.notify_all();
    return number;
}

// Only marks the job. A queued one keeps its place and reports Cancelled at its turn; a running
// one notices at its next check or wakes from its pause.
void MediaSaver::Cancel(int job) {
    {
        std::lock_guard lock(mutex_);
        const bool queued = std::any_of(queue_.begin(), queue_.end(), [job](const Job& waiting) {
            return waiting.number == job;
        });
        // A number marked after its job ended would stay in cancelled_, since only the worker that
        // runs a job erases it.
        if (!queued && running_.count(job) == 0) {
            return;  // finished already: nothing to stop
        }
        cancelled_.insert(job);
    }
    changed_.notify_all();
}

// Shutdown counts as a cancel of each job. Takes the lock itself, so it must not be called while
// holding it.
bool MediaSaver::IsCancelled(int job) {
    std::lock_guard lock(mutex_);
    return stopping_ || cancelled_.count(job) > 0;
}

bool MediaSaver::Pause(int job, std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // The wait yields true when the job was cancelled, so the negation answers true only after the
    // full time. The condition is spelled out because IsCancelled would lock again.
    return !changed_.wait_for(lock, time,
                              [this, job] { return stopping_ || cancelled_.count(job) > 0; });
}

// To be called with the lock held. Looks only at the front job, so jobs start in queue order:
// while a shared job runs, a front job that is not together waits for all lanes to empty, and
// shared jobs behind it wait too.
bool MediaSaver::MayStartNext() const {
    if (queue_.empty()) {
        return false;
    }
    return running_.empty() || (queue_.front().together && !runningAlone_);
}

void MediaSaver::Work() {
    // Saving is background work: the window's thread comes first when the processor is busy.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kSavingThreadNiceness);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || MayStartNext(); });
            // An empty queue here means shutdown, since MayStartNext is false without a job. While
            // stopping, the loop goes on until the queue is drained.
            if (queue_.empty()) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            running_.insert(job.number);
            runningAlone_ = !job.together;
        }
        // Runs without the lock, which the cancel checks and the pause inside it take themselves.
        RunJob(job);
        {
            std::lock_guard lock(mutex_);
            // Both erased under one lock, so a later Cancel finds the job neither queued nor
            // running and leaves no mark behind.
            running_.erase(job.number);
            cancelled_.erase(job.number);
            // A job that ran alone clears the flag; a shared one leaves it as it is.
            runningAlone_ = runningAlone_ && job.together;
        }
        changed_.notify_all();  // a lane that waited for this one may go on
    }
}

// Each return path reports OnFinished once. A job cancelled while still queued gets it without an
// OnStarted before.
void MediaSaver::RunJob(const Job& job) {
    MediaSaveObserver& observer = *job.observer;
    if (IsCancelled(job.number)) {
        observer.OnFinished(job.number, SaveOutcome::Cancelled());
        return;
    }
    observer.OnStarted(job.number);
    DownloadHooks hooks;
    hooks.cancelled = [this, &job] { return IsCancelled(job.number); };
    // The lookup of the play URLs is part of the save: a cancel ends it too.
    const SaveSource source = ResolveSaveSource(hosts_, job.item, hooks.cancelled);
    // Asked again because a lookup cut short may bring no URLs, which DownloadMedia would report
    // as a failure instead of a cancel.
    if (IsCancelled(job.number)) {
        observer.OnFinished(job.number, SaveOutcome::Cancelled());
        return;
    }
    hooks.pause = [this, &job](std::chrono::milliseconds time) { return Pause(job.number, time); };
    hooks.progress = [&observer, &job](std::uint64_t received, std::optional<std::uint64_t> total) {
        observer.OnProgress(job.number, received, total);
    };
    // The hooks refer to locals of this call. That holds because DownloadMedia returns before they
    // go out of scope.
    hooks.finishing = [&source](const std::string& partPath) {
        LabelSavedFile(partPath, source.tags);
    };
    observer.OnFinished(job.number,
                        DownloadMedia(source.urls, job.item, folders_, *fetcher_, hooks));
}

std::optional<MediaSaveItem> SaveItemForCurrentRow(UiHost& ui, ListControl list) {
    const int row = ui.ListGetCurrentRow(list);
    if (row < 0 || row >= ui.ListRowCount(list)) {
        return std::nullopt;
    }
    return SaveItemForRow(ui, list, row);
}

// Takes the columns from the playback settings, so a save starts from the same link as playing the
// row. Does not check the row; SaveItemForCurrentRow does that first.
MediaSaveItem SaveItemForRow(UiHost& ui, ListControl list, int row) {
    const PlaybackSettings settings = PlaybackSettingsFor(list);
    MediaSaveItem item;
    item.kind = settings.isMusic ? MediaKind::Song : MediaKind::Video;
    item.title = ui.ListGetCell(list, row, settings.titleColumn);
    item.link = ui.ListGetCell(list, row, settings.linkColumn);
    item.itemId = FindItemId(item.link);
    return item;
}

MediaSaveItem SaveItemForNowPlaying(const Text& urls, const Text& nowPlayingLine) {
    MediaSaveItem item;
    item.kind = MediaKind::AsServed;
    item.title = CaptionValue(kNowPlayingLabel, nowPlayingLine);
    item.urls = urls;
    return item;
}

SaveSource ResolveSaveSource(const ServiceHosts& hosts, const MediaSaveItem& item,
                             const std::function<bool()>& cancelled) {
    // Ready URLs need no lookup, so the tags come from the item alone.
    if (!item.urls.empty()) {
        return {item.urls, TitleTags(item)};
    }
    JsonDoc doc;
    if (item.kind == MediaKind::Song) {
        // The lookup gets doc to fill and the tags are read from it afterwards, so the two steps
        // cannot be swapped.
        Text urls = ResolveMusic(hosts, item.link, cancelled, &doc);
        return {std::move(urls), SongTags(item, doc)};
    }
    // Items marked AsServed without URLs of their own are looked up as videos too.
    Text urls = FindVideoPlayUrls(hosts, item.link, cancelled, &doc);
    return {std::move(urls), VideoTags(hosts, item, doc)};
}

Text ResolveForSaving(const ServiceHosts& hosts, const MediaSaveItem& item,
                      const std::function<bool()>& cancelled) {
    return ResolveSaveSource(hosts, item, cancelled).urls;
}

void LabelSavedFile(const std::string& partPath, const MediaTags& tags) {
    // A tagging failure is only logged, so the save still goes on with the file.
    if (const std::string failure = WriteMediaTags(partPath, tags); !failure.empty()) {
        // Shows the name without its suffix: "a.mp4.part" becomes "a.mp4". Without a ".part" the
        // whole path is kept.
        const std::string name = partPath.substr(0, partPath.rfind(".part"));
        std::fprintf(stderr, "trelvano: %s is kept as it came, without labels: %s\n", name.c_str(),
                     failure.c_str());
    }
}

// Title and reason are joined as they are and must already be GBK; only the fixed pieces are
// converted.
Text SaveFailureMessage(const Text& title, const Text& reason) {
    return Utf8ToGbk("保存失败：") + title + Utf8ToGbk("（") + reason + Utf8ToGbk("）");
}

}  // namespace trelvano
