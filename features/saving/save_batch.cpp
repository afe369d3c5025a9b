// The batch's bookkeeping between the window's thread, which starts and cancels it, and the
// saving threads, which report each work's end.
#include "features/saving/save_batch.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "text/charset.h"

namespace trelvano {
namespace {

// Runs one batch at a time: Start sorts out works already saved, writes the rest to the store and
// queues them with the saver, which then reports back through OnStarted, OnProgress and
// OnFinished. Those calls update the works' states and the report under mutex_, and the last work
// to end flushes the folder's index, settles the store and sends the final report. writeMutex_
// guards the store's changes against a batch that starts meanwhile and is taken before mutex_.
// Works interrupted without a cancel keep the store, from which Unfinished offers them later.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b/c.mp4" gives "/a/b"; a bare "c.mp4" gives an empty text. No slash is left at the end, as
// OnFinished compares the result with the index's folder.
std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// An unreadable record gets a message of its own without figures, since Start ends such a batch
// before queuing anything. Otherwise one line of counts is followed by one line for each failure.
Text BatchReportMessage(const BatchReport& report) {
    if (report.recordError != 0) {
        return Utf8ToGbk("保存记录无法读取，没有开始保存：" + report.folder + "/" +
                         kSavedWorksIndexName + "（" +
                         std::generic_category().message(report.recordError) + "）；记录保持原样");
    }
    Text message = report.cancelled ? Utf8ToGbk("已取消，") : Text();
    message += Utf8ToGbk("已保存 " + std::to_string(report.saved) + " 个，跳过 " +
                         std::to_string(report.skipped) + " 个已有，失败 " +
                         std::to_string(report.failed) + " 个（" + report.folder + "）");
    for (const auto& [title, reason] : report.failures) {
        message += "\n" + SaveFailureMessage(title, reason);
    }
    return message;
}

Text UnfinishedBatchQuestion(int works) {
    return Utf8ToGbk("上次有 " + std::to_string(works) + " 个作品未保存完，继续？");
}

SaveBatch::SaveBatch(MediaSaver& saver, SaveFolders folders, SaveBatchObserver& observer,
                     std::string stateFolder)
    : saver_(saver),
      folders_(std::move(folders)),
      observer_(observer),
      store_(std::move(stateFolder)) {}

// Only songs have their own folder; AsServed goes with the videos.
std::string SaveBatch::FolderFor(MediaKind kind) const {
    return kind == MediaKind::Song ? folders_.songs : folders_.videos;
}

// Answers false only when a batch is already running. True does not mean that works were queued:
// an unreadable record or a list with nothing left to save also answers true, after both observer
// calls have been made.
bool SaveBatch::Start(std::vector<MediaSaveItem> works) {
    // Always the write lock first, then the state's, as ForgetRecordIfOver takes them.
    std::unique_lock write(writeMutex_);
    std::unique_lock lock(mutex_);
    if (running_) {
        return false;
    }
    // One folder and one index serve the whole batch, chosen by the first work's kind, so the
    // works of a batch are expected to be of one kind.
    const std::string folder = FolderFor(works.empty() ? MediaKind::Video : works.front().kind);
    index_ = std::make_shared<SavedWorksIndex>(folder);
    report_ = BatchReport{};
    report_.folder = folder;
    savedBytes_ = 0;
    cancelRequested_ = false;
    works_.clear();
    // Without a readable record there is no telling what is saved already, so nothing is queued
    // and the store is left alone.
    if (index_->ReadError() != 0) {
        report_.recordError = index_->ReadError();
        // Copied while locked, so that the observer can be called after both locks are released.
        const BatchReport report = report_;
        lock.unlock();
        write.unlock();
        observer_.OnBatchStarted(0, 0, folder);
        observer_.OnBatchFinished(report);
        return true;
    }
    // The id decides what is saved already; a work listed twice is saved once.
    std::set<Text> seen;
    std::vector<MediaSaveItem> toSave;
    for (MediaSaveItem& work : works) {
        const bool known = IsWorkId(work.itemId);
        // With ids X, X and Y, where Y is in the index, one work is queued and two are skipped. A
        // work without a valid id cannot be compared and is always queued.
        if (known && (!seen.insert(work.itemId).second || index_->IsSaved(work.itemId))) {
            ++report_.skipped;
        } else {
            toSave.push_back(std::move(work));
        }
    }
    // Comes before the first Save, so the observer knows the batch's size before it hears of any
    // work starting.
    observer_.OnBatchStarted(static_cast<int>(toSave.size()), report_.skipped, folder);
    if (toSave.empty()) {
        const BatchReport report = report_;
        lock.unlock();
        // An earlier batch's record may still be there; the write lock is kept until it is gone,
        // so a new batch cannot write its own in between.
        store_.Remove();
        write.unlock();
        observer_.OnBatchFinished(report);
        return true;
    }
    running_ = true;
    // Written before anything is queued, so a crash during the first save already finds the batch
    // on disk.
    store_.Write(toSave);  // a batch that cannot be kept still runs; it is only not offered
    // Held while queuing, so a work that ends at once finds itself among the batch's works.
    for (MediaSaveItem& work : toSave) {
        // Save gets a copy, because the work itself moves into works_ right after, under the job
        // number that Save answers.
        const int job = saver_.Save(work, this, /*together=*/true);
        works_[job].item = std::move(work);
    }
    return true;
}

// Gathers the jobs under the lock but cancels them after releasing it, so the saver is not called
// while OnFinished on a saving thread waits for mutex_. The batch is not over on return: each work
// still reports its end.
void SaveBatch::Cancel() {
    std::vector<int> jobs;
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        // Set before the saver hears of it, since Count reads this flag to tell a person's cancel
        // from the program closing.
        cancelRequested_ = true;
        for (const auto& [job, work] : works_) {
            if (work.state == State::Queued || work.state == State::InFlight) {
                jobs.push_back(job);
            }
        }
    }
    for (const int job : jobs) {
        saver_.Cancel(job);
    }
}

bool SaveBatch::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// The store is not rewritten as works finish, so it still lists those saved before the
// interruption; the folders' indexes filter them out. If five were stored and three reached the
// index, two are answered.
std::vector<MediaSaveItem> SaveBatch::Unfinished() const {
    std::optional<std::vector<MediaSaveItem>> works = store_.Read();
    if (!works) {
        return {};
    }
    std::vector<MediaSaveItem> left;
    std::map<std::string, SavedWorksIndex> indexes;
    for (MediaSaveItem& work : *works) {
        const std::string folder = FolderFor(work.kind);
        // Opens each folder's index once, at the first work that needs it, and uses it again for
        // the others.
        const SavedWorksIndex& index = indexes.try_emplace(folder, folder).first->second;
        if (!index.IsSaved(work.itemId)) {
            left.push_back(std::move(work));
        }
    }
    if (left.empty()) {
        store_.Remove();
    }
    return left;
}

// Holds both locks, in the same order as Start, so that no batch can start between the check and
// the removal.
void SaveBatch::DropUnfinished() {
    std::lock_guard write(writeMutex_);
    std::lock_guard lock(mutex_);
    if (!running_) {
        store_.Remove();  // else the running batch's record has taken its place
    }
}

// Takes a shared hold on the index under the lock and flushes outside it, so the disk does not
// hold up progress reports and a Start that replaces index_ cannot destroy it midway. Before the
// first batch there is no index and nothing to do.
void SaveBatch::FlushRecord() {
    std::shared_ptr<SavedWorksIndex> index;
    {
        std::lock_guard lock(mutex_);
        index = index_;
    }
    if (index) {
        index->Flush();
    }
}

// Start reads and writes files, so it runs off the calling thread. `ui` and `batch` are captured
// by reference and must outlive that thread; the lambda is mutable so that the works can be moved
// on.
void StartBatchAside(UiHost& ui, SaveBatch& batch, std::vector<MediaSaveItem> works) {
    ui.StartBackgroundThread([&ui, &batch, works = std::move(works)]() mutable {
        if (!batch.Start(std::move(works))) {
            ui.ShowMessage(Utf8ToGbk("正在保存全部作品：等这一批保存完或取消后再开始新的一批"));
        }
    });
}

void SaveBatch::OnQueued(int /*job*/, const Text& /*title*/) {
    // Only the works in flight get a line; the batch's own line counts the queued ones.
}

// Copies the title under the lock and tells the observer after releasing it. A job number not
// among the batch's works is ignored.
void SaveBatch::OnStarted(int job) {
    Text title;
    {
        std::lock_guard lock(mutex_);
        const auto it = works_.find(job);
        if (it == works_.end()) {
            return;
        }
        it->second.state = State::InFlight;
        title = it->second.item.title;
    }
    observer_.OnWorkStarted(job, title);
}

void SaveBatch::OnProgress(int job, std::uint64_t received, std::optional<std::uint64_t> total) {
    BatchFigures figures;
    {
        std::lock_guard lock(mutex_);
        const auto it = works_.find(job);
        if (it == works_.end()) {
            return;
        }
        // Kept for each work because FiguresLocked sums them, and Count adds the last received
        // value to the saved bytes.
        it->second.received = received;
        it->second.total = total;
        figures = FiguresLocked();
    }
    observer_.OnWorkProgress(job, received, total);
    observer_.OnBatchProgress(figures);
}

// Runs on a saving thread once for each work. The index entry comes before the flush, the flush
// before the store is settled, and only then does running_ fall, followed by the report.
void SaveBatch::OnFinished(int job, const SaveOutcome& outcome) {
    bool last = false;
    bool started = false;
    BatchFigures figures;
    std::shared_ptr<SavedWorksIndex> index;
    Text workId;
    {
        std::lock_guard lock(mutex_);
        const auto it = works_.find(job);
        if (it == works_.end()) {
            return;
        }
        // Read before Count changes the state. A work cancelled while still queued never had an
        // OnWorkStarted, so it gets no OnWorkEnded.
        started = it->second.state == State::InFlight;
        last = Count(it->second, outcome);
        figures = FiguresLocked();
        index = index_;
        workId = it->second.item.itemId;
    }
    // Recorded only where the record lives: a file that landed elsewhere is not the folder's.
    if (outcome.result == SaveOutcome::Result::Saved &&
        FolderOfPath(outcome.path) == index->Folder()) {
        index->RecordSoon(workId, FileNameOf(outcome.path));
    }
    if (last) {
        index->Flush();  // the report comes once the folder's record holds every saved work
        ForgetRecordIfOver();
    }
    if (started) {
        observer_.OnWorkEnded(job, outcome);
    }
    observer_.OnBatchProgress(figures);
    if (!last) {
        return;
    }
    BatchReport report;
    bool interrupted = false;
    {
        std::lock_guard lock(mutex_);
        // Cleared only after ForgetRecordIfOver: until then Start refuses, so a new batch's store
        // cannot be removed by the old one's ending.
        running_ = false;
        report = report_;
        // Works left unsaved without a cancel mean the program is closing, so no final report is
        // sent.
        interrupted = !cancelRequested_ && report.notSaved > 0;
    }
    if (!interrupted) {
        observer_.OnBatchFinished(report);
    }
}

// Needs mutex_ held. Enters one outcome in the report and answers whether it was the last, which
// holds when no work is queued or in flight any more; since this happens under the lock, a single
// call sees that moment.
bool SaveBatch::Count(Work& work, const SaveOutcome& outcome) {
    switch (outcome.result) {
        case SaveOutcome::Result::Saved:
            ++report_.saved;
            savedBytes_ += work.received;
            work.state = State::Ended;
            break;
        case SaveOutcome::Result::Failed:
            ++report_.failed;
            report_.failures.emplace_back(work.item.title, outcome.reason);
            work.state = State::Ended;
            break;
        case SaveOutcome::Result::Cancelled:
            // After the person's cancel the work ends; otherwise the program is closing, and the
            // work stays on the record as interrupted for the next start to offer.
            ++report_.notSaved;
            report_.cancelled = cancelRequested_;
            work.state = cancelRequested_ ? State::Ended : State::Interrupted;
            break;
    }
    for (const auto& [job, other] : works_) {
        if (other.state == State::Queued || other.state == State::InFlight) {
            return false;
        }
    }
    return true;
}

// Needs mutex_ held. With two works saved at 30 bytes together, one at 4 of 12 bytes and three
// queued, bytes is 34, the average is (30 + 12) / 3 = 14, and bytesLeft is 8 + 3 * 14 = 50.
BatchFigures SaveBatch::FiguresLocked() const {
    BatchFigures figures;
    figures.total = static_cast<int>(works_.size());
    figures.ended = report_.saved + report_.failed;
    figures.bytes = savedBytes_;
    std::uint64_t inFlightLeft = 0;
    std::uint64_t knownTotals = 0;
    int withTotal = 0;
    int queued = 0;
    for (const auto& [job, work] : works_) {
        if (work.state == State::InFlight) {
            figures.bytes += work.received;
            // Leaves out a work whose size is unknown or already exceeded; subtracting in the
            // latter case would wrap the unsigned value to a huge one.
            if (work.total && *work.total >= work.received) {
                inFlightLeft += *work.total - work.received;
                knownTotals += *work.total;
                ++withTotal;
            }
        } else if (work.state == State::Queued) {
            ++queued;
        }
    }
    // A work still to come is guessed to be as large as the average of those seen.
    const int seen = report_.saved + withTotal;
    // Avoids dividing by zero: until a work is saved or has told its size, no estimate is set.
    if (seen > 0) {
        const std::uint64_t average =
            (savedBytes_ + knownTotals) / static_cast<std::uint64_t>(seen);
        figures.bytesLeft = inFlightLeft + average * static_cast<std::uint64_t>(queued);
    }
    return figures;
}

std::vector<MediaSaveItem> SaveItemsForAllRows(UiHost& ui, ListControl list) {
    std::vector<MediaSaveItem> items;
    const int rows = ui.ListRowCount(list);
    // A negative row count is taken as 0, as casting it to size_t would ask for an enormous
    // reservation; the loop then runs no rounds.
    items.reserve(static_cast<std::size_t>(std::max(rows, 0)));
    for (int row = 0; row < rows; ++row) {
        items.push_back(SaveItemForRow(ui, list, row));
    }
    return items;
}

// Called from OnFinished with neither lock held. One interrupted work is enough to keep the whole
// store, as Unfinished sorts out the saved ones later.
void SaveBatch::ForgetRecordIfOver() {
    std::lock_guard write(writeMutex_);
    bool interrupted = false;
    {
        std::lock_guard lock(mutex_);
        interrupted = std::any_of(works_.begin(), works_.end(), [](const auto& entry) {
            return entry.second.state == State::Interrupted;
        });
    }
    // mutex_ is free again here, but writeMutex_ still is not, so the removal cannot cross a write
    // by Start.
    if (!interrupted) {
        store_.Remove();
    }
}

}  // namespace trelvano
