// "保存全部到本地": every work of a list queued on the saving threads in list order, the works
// already in the folder's record skipped, and the works not yet saved kept on disk so that a
// batch cut short can go on at the next start.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/saving/media_saver.h"
#include "features/saving/pending_batch_store.h"
#include "features/saving/saved_works_index.h"
#include "features/ui/ui_host.h"

namespace trelvano {

// Where a running batch stands.
struct BatchFigures {
    int ended = 0;            // works saved or failed
    int total = 0;            // works queued
    std::uint64_t bytes = 0;  // received so far, the works in flight included
    // Still to come, guessed from the works seen so far; nullopt before there is a guess.
    std::optional<std::uint64_t> bytesLeft;
};

// How a batch ended.
struct BatchReport {
    int saved = 0;
    int skipped = 0;  // already in the folder, or listed twice
    int failed = 0;
    int notSaved = 0;  // queued but cancelled
    bool cancelled = false;
    std::string folder;                           // UTF-8
    std::vector<std::pair<Text, Text>> failures;  // GBK title and reason, in list order
    // The folder's record is there but could not be read: the batch did not start (errno).
    int recordError = 0;
};

// "已保存 N 个，跳过 M 个已有，失败 K 个（<folder>）", after "已取消，" when cancelled, then a line
// per failed work with its reason (GBK). A batch that met an unreadable record says so instead.
Text BatchReportMessage(const BatchReport& report);

// "上次有 N 个作品未保存完，继续？" (GBK).
Text UnfinishedBatchQuestion(int works);

// Hears a batch. OnBatchStarted runs on the thread that started it; the others on the saving
// threads, or on the starting thread when nothing needed saving.
class SaveBatchObserver {
  public:
    virtual ~SaveBatchObserver() = default;
    virtual void OnBatchStarted(int works, int skipped, const std::string& folder) = 0;
    virtual void OnWorkStarted(int job, const Text& title) = 0;
    virtual void OnWorkProgress(int job, std::uint64_t received,
                                std::optional<std::uint64_t> total) = 0;
    virtual void OnWorkEnded(int job, const SaveOutcome& outcome) = 0;
    virtual void OnBatchProgress(const BatchFigures& figures) = 0;
    // Not heard when the saver ended the batch because the program closes: it is offered again.
    virtual void OnBatchFinished(const BatchReport& report) = 0;
};

class SaveBatch final : private MediaSaveObserver {
  public:
    // Saves into the folder of the works' kind; keeps the unfinished works in `stateFolder`.
    // Must outlive the saver's threads: the saver reports the batch's saves to it.
    SaveBatch(MediaSaver& saver, SaveFolders folders, SaveBatchObserver& observer,
              std::string stateFolder);

    // Queues the works not yet saved; false (and nothing done) while another batch runs. Reads
    // the folder's record and writes the batch's own, so it is called off the window's thread.
    // A record that cannot be read ends the batch at once, its report saying so: saving anyway
    // would fetch every work again, and the record would be written over.
    bool Start(std::vector<MediaSaveItem> works);
    // Ends the whole batch: the works in flight stop and leave nothing behind, the rest never
    // start.
    void Cancel();
    bool Running() const;

    // The works of a batch an earlier run left unfinished that are still not saved; none when
    // there is no such batch, or a damaged record of it.
    std::vector<MediaSaveItem> Unfinished() const;
    // Forgets that batch.
    void DropUnfinished();

    // Waits until the saves recorded so far are in the folder's record on disk.
    void FlushRecord();

  private:
    enum class State { Queued, InFlight, Ended, Interrupted };
    struct Work {
        MediaSaveItem item;
        State state = State::Queued;
        std::uint64_t received = 0;
        std::optional<std::uint64_t> total;
    };

    void OnQueued(int job, const Text& title) override;
    void OnStarted(int job) override;
    void OnProgress(int job, std::uint64_t received, std::optional<std::uint64_t> total) override;
    void OnFinished(int job, const SaveOutcome& outcome) override;

    std::string FolderFor(MediaKind kind) const;
    // Counts the outcome; answers true when it was the batch's last work.
    bool Count(Work& work, const SaveOutcome& outcome);
    BatchFigures FiguresLocked() const;
    // The record of the batch's works is written once, as it starts: what was saved meanwhile
    // the folder's record tells. It goes when the batch is over, and stays when the program's
    // end cut the batch short.
    void ForgetRecordIfOver();

    MediaSaver& saver_;
    const SaveFolders folders_;
    SaveBatchObserver& observer_;
    const PendingBatchStore store_;

    mutable std::mutex mutex_;
    bool running_ = false;
    bool cancelRequested_ = false;
    std::map<int, Work> works_;  // by job number, which follows list order
    std::shared_ptr<SavedWorksIndex> index_;
    BatchReport report_;
    std::uint64_t savedBytes_ = 0;
    // File writes one at a time. The record's removal waits on it without mutex_; Start holds
    // mutex_ too while it reads the folder's record and writes the batch's, so Running and Cancel
    // can wait on that disk work while a batch starts.
    std::mutex writeMutex_;
};

// Starts the batch on a background thread of the host, so that reading the folder's record and
// writing the batch's own never hold the window; says so when another batch runs.
void StartBatchAside(UiHost& ui, SaveBatch& batch, std::vector<MediaSaveItem> works);

// Every row of `list` as an item to save, in list order, as SaveItemForCurrentRow reads a row.
std::vector<MediaSaveItem> SaveItemsForAllRows(UiHost& ui, ListControl list);

}  // namespace trelvano
