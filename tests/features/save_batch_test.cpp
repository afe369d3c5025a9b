// Saving a whole works list against the service double: every work once, only the new ones the
// next time, failures reported without stopping the rest, cancel, and a batch cut short by the
// program's end that goes on at the next start.
#include "features/saving/save_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "features/files/atomic_file.h"
#include "features/lists/user_works_lister.h"
#include "features/saving/saved_file_name.h"
#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/deferring_ui_host.h"
#include "tests/support/saved_files.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);

std::string ToUtf8Message(const BatchReport& report) {
    return GbkToUtf8(BatchReportMessage(report));
}

// Single saves: none in these tests.
class NoSingleSaves final : public MediaSaveObserver {
  public:
    void OnQueued(int, const Text&) override {}
    void OnStarted(int) override {}
    void OnProgress(int, std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnFinished(int, const SaveOutcome&) override {}
};

// Keeps what the batch reports and lets a test wait for its end.
class BatchRecorder final : public SaveBatchObserver {
  public:
    void OnBatchStarted(int works, int skipped, const std::string& /*folder*/) override {
        std::lock_guard lock(mutex_);
        started_.push_back({works, skipped});
    }
    void OnWorkStarted(int job, const Text& /*title*/) override {
        {
            std::lock_guard lock(mutex_);
            inFlight_.insert(job);
            mostInFlight_ = std::max(mostInFlight_, inFlight_.size());
            ++workStarts_;
        }
        changed_.notify_all();
    }
    void OnWorkProgress(int, std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnWorkEnded(int job, const SaveOutcome& /*outcome*/) override {
        std::lock_guard lock(mutex_);
        inFlight_.erase(job);
    }
    void OnBatchProgress(const BatchFigures& figures) override {
        std::lock_guard lock(mutex_);
        lastFigures_ = figures;
    }
    void OnBatchFinished(const BatchReport& report) override {
        {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
        }
        changed_.notify_all();
    }

    // The report of batch `count` (1, 2...); fails the test after the patience.
    BatchReport WaitForReport(std::size_t count) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return reports_.size() >= count; }));
        return reports_.size() >= count ? reports_[count - 1] : BatchReport{};
    }
    bool WaitForWorkStarts(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return workStarts_ >= count; });
    }
    std::size_t ReportCount() {
        std::lock_guard lock(mutex_);
        return reports_.size();
    }
    std::size_t MostInFlight() {
        std::lock_guard lock(mutex_);
        return mostInFlight_;
    }
    BatchFigures LastFigures() {
        std::lock_guard lock(mutex_);
        return lastFigures_;
    }
    std::vector<std::pair<int, int>> Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, int>> started_;
    std::set<int> inFlight_;
    std::size_t mostInFlight_ = 0;
    int workStarts_ = 0;
    BatchFigures lastFigures_;
    std::vector<BatchReport> reports_;
};

// A saver and its batch, as the program makes them; ending it is the program closing.
struct SavingParts {
    SavingParts(const ServiceHosts& hosts, const SaveFolders& folders, const std::string& state,
                SaveBatchObserver& observer)
        : saver(std::make_unique<MediaSaver>(hosts, folders, singles, MakeTransportMediaFetcher(),
                                             kDownloadsAtOnce)),
          batch(std::make_unique<SaveBatch>(*saver, folders, observer, state)) {}
    ~SavingParts() {
        saver.reset();  // its threads report to the batch until they end
        batch.reset();
    }
    NoSingleSaves singles;
    std::unique_ptr<MediaSaver> saver;
    std::unique_ptr<SaveBatch> batch;
};

class SaveBatchTest : public FeatureTest {
  protected:
    void SetUp() override {
        FeatureTest::SetUp();
        ASSERT_FALSE(home.path().empty());
        folders = {home.path() + "/Videos/trelvano", home.path() + "/Music/trelvano"};
        state = home.path() + "/state/trelvano";
        Double().SetMedia(video, "");
        Double().SetMediaFaults({});
    }
    void TearDown() override {
        Double().SetDelay(std::chrono::milliseconds(0));
        Double().SetMediaFaults({});
        FeatureTest::TearDown();
    }

    // Rows of kUserWorksList as the listing fills them: the title and the work's link.
    void ListWorks(const std::vector<std::pair<std::string, std::string>>& titleAndLink) {
        ui.lists[kUserWorksList].clear();
        for (const auto& [title, link] : titleAndLink) {
            const std::string number = std::to_string(ui.lists[kUserWorksList].size() + 1);
            ui.lists[kUserWorksList].push_back(
                {number, Utf8ToGbk(title), link, "1", "2", "3", "9"});
        }
    }
    std::string WorkLink(const std::string& id) const {
        return "https://" + hosts.webHost + "/video/" + id;
    }
    void ListNumberedWorks(int count) {
        std::vector<std::pair<std::string, std::string>> works;
        for (int i = 0; i < count; ++i) {
            works.emplace_back("作品 " + std::to_string(i + 1), WorkLink(WorkId(i)));
        }
        ListWorks(works);
    }
    std::vector<MediaSaveItem> Listed() { return SaveItemsForAllRows(ui, kUserWorksList); }
    std::string IndexPath() const { return folders.videos + "/" + kSavedWorksIndexName; }
    std::string StorePath() const { return state + "/unfinished-saves"; }
    std::size_t MediaRequests() const { return Double().RequestsTo("/media/video.mp4").size(); }
    // The media files in the folder (the record and anything hidden left out).
    std::vector<std::string> MediaIn() const {
        std::vector<std::string> names = NamesIn(folders.videos);
        std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
        return names;
    }
    // The record's lines, as id -> file name, failing the test on a line that does not read.
    std::map<std::string, std::string> IndexEntries() const {
        std::map<std::string, std::string> entries;
        std::ifstream in(IndexPath());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with('#')) {
                continue;
            }
            const std::size_t tab = line.find('\t');
            EXPECT_NE(tab, std::string::npos) << line;
            if (tab != std::string::npos) {
                entries[line.substr(0, tab)] = line.substr(tab + 1);
            }
        }
        return entries;
    }

    TempFolder home;
    SaveFolders folders;
    std::string state;
    BatchRecorder recorder;
    const std::string video = PatternBytes(30000, 7);
};

TEST_F(SaveBatchTest, FortySevenListedWorksAreAllSavedAndASecondRunSavesNone) {
    ui.edits[kShareLinkEdit] = std::string("https://www.douyin.com/user/") + kUser47;
    ListUserWorks(ui, hosts);
    ASSERT_EQ(ui.ListRowCount(kUserWorksList), 47);
    // Each answer a little late, so that the saves overlap if they may.
    Double().SetDelay(std::chrono::milliseconds(15));
    SavingParts parts(hosts, folders, state, recorder);

    ASSERT_TRUE(parts.batch->Start(Listed()));
    const BatchReport first = recorder.WaitForReport(1);
    EXPECT_EQ(first.saved, 47);
    EXPECT_EQ(first.skipped, 0);
    EXPECT_EQ(first.failed, 0);
    EXPECT_EQ(first.folder, folders.videos);
    EXPECT_EQ(recorder.MostInFlight(), static_cast<std::size_t>(kDownloadsAtOnce));
    EXPECT_EQ(recorder.LastFigures().total, 47);
    EXPECT_EQ(MediaRequests(), 47u);

    // Every work in its own file, under its title, and on the record by its id.
    const std::map<std::string, std::string> entries = IndexEntries();
    ASSERT_EQ(entries.size(), 47u);
    for (int work = 0; work < 47; ++work) {
        const auto entry = entries.find(WorkId(work));
        ASSERT_NE(entry, entries.end()) << work;
        EXPECT_EQ(entry->second,
                  SafeFileStem(GbkToUtf8(ui.ListGetCell(kUserWorksList, work, 1))) + ".mp4");
        EXPECT_EQ(ReadWholeFile(folders.videos + "/" + entry->second), video);
    }
    EXPECT_EQ(MediaIn().size(), 47u);
    EXPECT_FALSE(std::filesystem::exists(StorePath()));  // over: nothing left to offer

    Double().ClearRequests();
    ASSERT_TRUE(parts.batch->Start(Listed()));
    const BatchReport second = recorder.WaitForReport(2);
    EXPECT_EQ(second.saved, 0);
    EXPECT_EQ(second.skipped, 47);
    EXPECT_EQ(Double().Requests().size(), 0u);
    EXPECT_EQ(MediaIn().size(), 47u);
    EXPECT_EQ(ToUtf8Message(second),
              "已保存 0 个，跳过 47 个已有，失败 0 个（" + folders.videos + "）");
}

TEST_F(SaveBatchTest, AFileDeletedByHandIsSavedAgainAndOnlyThatOne) {
    ListNumberedWorks(4);
    SavingParts parts(hosts, folders, state, recorder);
    ASSERT_TRUE(parts.batch->Start(Listed()));
    ASSERT_EQ(recorder.WaitForReport(1).saved, 4);

    std::filesystem::remove(folders.videos + "/作品 3.mp4");
    Double().ClearRequests();
    ASSERT_TRUE(parts.batch->Start(Listed()));
    const BatchReport again = recorder.WaitForReport(2);
    EXPECT_EQ(again.saved, 1);
    EXPECT_EQ(again.skipped, 3);
    EXPECT_EQ(MediaRequests(), 1u);
    EXPECT_EQ(ReadWholeFile(folders.videos + "/作品 3.mp4"), video);
    EXPECT_EQ(IndexEntries().size(), 4u);

    // The record deleted by hand: everything is saved again, beside the files already there.
    std::filesystem::remove(IndexPath());
    ASSERT_TRUE(parts.batch->Start(Listed()));
    EXPECT_EQ(recorder.WaitForReport(3).saved, 4);
    EXPECT_EQ(MediaIn().size(), 8u);
}

TEST_F(SaveBatchTest, AWorkWhoseMediaFailsIsReportedAndTheOthersAreSaved) {
    ListNumberedWorks(5);
    TestResponse gone;
    gone.status = 404;
    gone.reason = "Not Found";
    Double().Override("/media/video.mp4?id=" + WorkId(1), gone);
    SavingParts parts(hosts, folders, state, recorder);

    ASSERT_TRUE(parts.batch->Start(Listed()));
    const BatchReport report = recorder.WaitForReport(1);
    EXPECT_EQ(report.saved, 4);
    EXPECT_EQ(report.failed, 1);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(GbkToUtf8(report.failures[0].first), "作品 2");
    EXPECT_EQ(GbkToUtf8(report.failures[0].second), "服务器回答 404");
    EXPECT_EQ(ToUtf8Message(report), "已保存 4 个，跳过 0 个已有，失败 1 个（" + folders.videos +
                                         "）\n保存失败：作品 2（服务器回答 404）");
    EXPECT_EQ(MediaIn(),
              (std::vector<std::string>{"作品 1.mp4", "作品 3.mp4", "作品 4.mp4", "作品 5.mp4"}));
    EXPECT_EQ(IndexEntries().count(WorkId(1)), 0u);

    // The failed one is not on the record, so the next run tries it again.
    Double().ClearOverrides();
    ASSERT_TRUE(parts.batch->Start(Listed()));
    const BatchReport retry = recorder.WaitForReport(2);
    EXPECT_EQ(retry.saved, 1);
    EXPECT_EQ(retry.skipped, 4);
}

TEST_F(SaveBatchTest, CancelInTheMiddleLeavesNoPartAndAWholeRecord) {
    ListNumberedWorks(8);
    // The third work's media sends its head, then nothing: it is in flight when the cancel comes.
    TestResponse stalled;
    stalled.headerLines = {"Content-Type: video/mp4"};
    stalled.body = video;
    stalled.stall = TestResponse::Stall::AfterHeaders;
    Double().Override("/media/video.mp4?id=" + WorkId(2), stalled);
    SavingParts parts(hosts, folders, state, recorder);

    ASSERT_TRUE(parts.batch->Start(Listed()));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!std::filesystem::exists(folders.videos + "/作品 3.mp4.part") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(std::filesystem::exists(folders.videos + "/作品 3.mp4.part"));
    EXPECT_TRUE(std::filesystem::exists(StorePath()));
    parts.batch->Cancel();
    const BatchReport report = recorder.WaitForReport(1);

    EXPECT_TRUE(report.cancelled);
    EXPECT_GE(report.saved, 2);
    EXPECT_GE(report.notSaved, 1);
    EXPECT_EQ(report.saved + report.notSaved, 8);
    EXPECT_FALSE(parts.batch->Running());
    // Only whole files and the record: no part, no temporary file of the record.
    const std::vector<std::string> names = NamesIn(folders.videos);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(report.saved) + 1);
    for (const std::string& name : names) {
        EXPECT_FALSE(name.ends_with(".part")) << name;
        EXPECT_TRUE(name == kSavedWorksIndexName || name.ends_with(".mp4")) << name;
    }
    const std::map<std::string, std::string> entries = IndexEntries();
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(report.saved));
    for (const auto& [id, name] : entries) {
        EXPECT_EQ(ReadWholeFile(folders.videos + "/" + name), video) << id;
    }
    // Cancelled by the person: not offered at the next start.
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
    EXPECT_TRUE(parts.batch->Unfinished().empty());
}

TEST_F(SaveBatchTest, ABatchCutShortByClosingIsOfferedAtTheNextStartAndGoingOnFinishesIt) {
    ListNumberedWorks(6);
    TestResponse stalled;
    stalled.headerLines = {"Content-Type: video/mp4"};
    stalled.body = video;
    stalled.stall = TestResponse::Stall::AfterHeaders;
    Double().Override("/media/video.mp4?id=" + WorkId(1), stalled);
    {
        SavingParts first(hosts, folders, state, recorder);
        ASSERT_TRUE(first.batch->Start(Listed()));
        ASSERT_TRUE(recorder.WaitForWorkStarts(3));  // the first saved, the second held
    }                                                // the program closes
    EXPECT_EQ(recorder.ReportCount(), 0u);           // no report: the batch is not over
    EXPECT_FALSE(std::filesystem::exists(folders.videos + "/作品 2.mp4.part"));
    Double().ClearOverrides();

    // The next start: the works not saved are offered, nothing starts by itself.
    BatchRecorder next;
    SavingParts second(hosts, folders, state, next);
    const std::vector<MediaSaveItem> left = second.batch->Unfinished();
    ASSERT_FALSE(left.empty());
    for (const MediaSaveItem& work : left) {
        EXPECT_NE(work.itemId, WorkId(0));  // saved before the close
    }
    EXPECT_EQ(left.front().itemId, WorkId(1));
    EXPECT_EQ(GbkToUtf8(left.front().title), "作品 2");
    EXPECT_EQ(left.front().link, WorkLink(WorkId(1)));
    EXPECT_FALSE(second.batch->Running());

    ASSERT_TRUE(second.batch->Start(left));
    const BatchReport report = next.WaitForReport(1);
    EXPECT_EQ(report.saved, static_cast<int>(left.size()));
    EXPECT_EQ(MediaIn().size(), 6u);
    EXPECT_EQ(IndexEntries().size(), 6u);
    EXPECT_TRUE(second.batch->Unfinished().empty());
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
}

TEST_F(SaveBatchTest, ADamagedRecordOfAnUnfinishedBatchIsSetAsideAndNeverTrusted) {
    const PendingBatchStore store(state);
    MediaSaveItem work;
    work.itemId = WorkId(3);
    work.title = Utf8ToGbk("标题\t带\n换行 %41 和 ../");
    work.link = WorkLink(WorkId(3));
    ASSERT_EQ(store.Write({work}), 0);
    std::string whole;
    int error = 0;
    ASSERT_TRUE(ReadSmallFile(StorePath(), whole, error));
    const std::optional<std::vector<MediaSaveItem>> back = store.Read();
    ASSERT_TRUE(back && back->size() == 1u);
    EXPECT_EQ(back->front().title, work.title);
    EXPECT_EQ(back->front().itemId, work.itemId);

    std::string flipped = whole;
    flipped[flipped.find(WorkId(3)) + 2] ^= 1;
    const std::string rogueId = [&] {
        std::string text = whole;
        text.replace(text.find(WorkId(3)), WorkId(3).size(), "../../etc/passwd");
        return text;
    }();
    const std::pair<const char*, std::string> damaged[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"a byte changed", flipped},
        {"an id replaced by a path", rogueId},
        {"noise", std::string("\x00\xff garbage\n", 11)},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : damaged) {
        std::filesystem::remove(store.DamagedPath());
        std::ofstream(StorePath(), std::ios::binary) << bytes;
        ::testing::internal::CaptureStderr();
        SavingParts parts(hosts, folders, state, recorder);
        EXPECT_TRUE(parts.batch->Unfinished().empty()) << what;
        const std::string note = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(note.find("damaged"), std::string::npos) << what;
        EXPECT_FALSE(std::filesystem::exists(StorePath())) << what;
        EXPECT_EQ(ReadWholeFile(store.DamagedPath()), bytes) << what;
    }
    EXPECT_EQ(MediaRequests(), 0u);
}

// Runs `work` on a thread of its own, which must end within a few seconds. A FIFO at `fifo`
// would hold a blocking reader for ever: when the time is up, the FIFO's writing end is opened
// and closed, which releases such a reader, so the test fails instead of hanging.
bool EndsDespiteAFifo(const std::string& fifo, const std::function<void()>& work) {
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    std::thread runner([&] {
        work();
        ended.set_value();
    });
    const bool inTime = end.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    for (int attempt = 0; !inTime && attempt < 100 &&
                          end.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
         ++attempt) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    runner.join();
    return inTime;
}

TEST_F(SaveBatchTest, AFifoNamedLikeTheRecordOrTheQueueHoldsNothing) {
    ListNumberedWorks(2);
    std::filesystem::create_directories(folders.videos);
    std::filesystem::create_directories(state);
    ASSERT_EQ(::mkfifo(IndexPath().c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(StorePath().c_str(), 0644), 0);
    SavingParts parts(hosts, folders, state, recorder);
    ::testing::internal::CaptureStderr();
    std::vector<MediaSaveItem> left;
    EXPECT_TRUE(EndsDespiteAFifo(StorePath(), [&] { left = parts.batch->Unfinished(); }));
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(EndsDespiteAFifo(IndexPath(), [&] { parts.batch->Start(Listed()); }));
    const std::string notes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(notes.find(IndexPath() + " is not a regular file"), std::string::npos) << notes;
    EXPECT_NE(notes.find(StorePath() + " is not a regular file"), std::string::npos) << notes;
    // The record could not be read: the batch says so and fetches nothing.
    EXPECT_NE(recorder.WaitForReport(1).recordError, 0);
    EXPECT_EQ(MediaRequests(), 0u);
    EXPECT_TRUE(std::filesystem::is_fifo(IndexPath()));
}

// A record that is there but cannot be read is kept as it is, never written over, and the batch
// says so: saving anyway would fetch every work again. These fail for root as well.
TEST_F(SaveBatchTest, ARecordThatCannotBeReadIsKeptAndTheBatchSaysSo) {
    ListNumberedWorks(3);
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const std::string elsewhere = home.path() + "/elsewhere";
    std::ofstream(elsewhere) << "# a record somewhere else\n" << WorkId(0) << "\tx.mp4\n";
    const Case cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a link (ELOOP)",
         [&](const std::string& path) { std::filesystem::create_symlink(elsewhere, path); }},
        {"too large (EFBIG)",
         [](const std::string& path) {
             std::ofstream(path) << std::string((std::size_t{16} << 20) + 1, '#');
         }},
    };
    std::size_t reports = 0;
    for (const Case& test : cases) {
        std::filesystem::remove_all(folders.videos);
        std::filesystem::create_directories(folders.videos);
        test.make(IndexPath());
        const auto before = std::filesystem::symlink_status(IndexPath()).type();
        const std::uintmax_t size = before == std::filesystem::file_type::regular
                                        ? std::filesystem::file_size(IndexPath())
                                        : 0;
        ::testing::internal::CaptureStderr();
        {
            SavingParts parts(hosts, folders, state, recorder);
            ASSERT_TRUE(parts.batch->Start(Listed())) << test.what;
            const BatchReport report = recorder.WaitForReport(++reports);
            EXPECT_NE(report.recordError, 0) << test.what;
            EXPECT_EQ(report.saved, 0) << test.what;
            EXPECT_NE(ToUtf8Message(report).find("保存记录无法读取"), std::string::npos)
                << ToUtf8Message(report);
            // Another index of the folder does not write over it either.
            SavedWorksIndex index(folders.videos);
            EXPECT_NE(index.Record(WorkId(1), "y.mp4"), 0) << test.what;
        }
        const std::string notes = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(notes.find("could not be read"), std::string::npos) << test.what << notes;
        EXPECT_EQ(std::filesystem::symlink_status(IndexPath()).type(), before) << test.what;
        if (before == std::filesystem::file_type::regular) {
            EXPECT_EQ(std::filesystem::file_size(IndexPath()), size) << test.what;
        }
        EXPECT_TRUE(MediaIn().empty()) << test.what;
    }
    EXPECT_EQ(ReadWholeFile(elsewhere), "# a record somewhere else\n" + WorkId(0) + "\tx.mp4\n");
    EXPECT_EQ(MediaRequests(), 0u);
}

// The batch's start reads the folder's record and writes and flushes its own queue: none of it
// on the window's thread.
TEST_F(SaveBatchTest, TheStartTouchesTheDiskOffTheCallingThread) {
    DeferringUiHost host;
    ListNumberedWorks(2);
    SavingParts parts(hosts, folders, state, recorder);
    StartBatchAside(host, *parts.batch, Listed());
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
    EXPECT_FALSE(parts.batch->Running());
    ASSERT_EQ(host.Deferred(), 1u);
    EXPECT_NE(host.RunDeferredOnAnotherThread(), std::this_thread::get_id());
    EXPECT_EQ(recorder.WaitForReport(1).saved, 2);

    // A second batch while one runs is refused with a message, from that thread too.
    Double().SetDelay(std::chrono::milliseconds(300));
    ListNumberedWorks(4);
    StartBatchAside(host, *parts.batch, Listed());
    StartBatchAside(host, *parts.batch, Listed());
    EXPECT_TRUE(host.messages.empty());
    host.RunDeferredOnAnotherThread();
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(recorder.WaitForReport(2).saved, 2);
}

TEST_F(SaveBatchTest, TwoWorksOfOneTitleGetTwoFilesAndHostileTitlesAndIdsStayInside) {
    const std::string longTitle(400, 'x');
    ListWorks({
        {"同名", WorkLink(WorkId(0))},
        {"同名", WorkLink(WorkId(1))},
        {"../../../逃出去", WorkLink(WorkId(2))},
        {longTitle, WorkLink(WorkId(3))},
        {"\u202Egnp.exe\u202C", WorkLink(WorkId(4))},
        // No id at all, or one hidden behind a climb: the link is what the service would see.
        {"没有编号", "https://" + hosts.webHost + "/video/../../../etc/passwd"},
        {"同名", WorkLink(WorkId(0))},  // listed twice: saved once
    });
    SavingParts parts(hosts, folders, state, recorder);
    ASSERT_TRUE(parts.batch->Start(Listed()));
    const BatchReport report = recorder.WaitForReport(1);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.saved + report.failed, 6);

    // Saved side by side, either of the namesakes may come first; the other takes its id.
    std::map<std::string, std::string> entries = IndexEntries();
    const std::set<std::string> namesakes{entries[WorkId(0)], entries[WorkId(1)]};
    EXPECT_TRUE(namesakes == std::set<std::string>({"同名.mp4", "同名 (" + WorkId(0) + ").mp4"}) ||
                namesakes == std::set<std::string>({"同名.mp4", "同名 (" + WorkId(1) + ").mp4"}))
        << entries[WorkId(0)] << " / " << entries[WorkId(1)];
    const std::vector<std::string> media = MediaIn();
    for (const std::string& name : media) {
        EXPECT_LE(name.size() + 5, 255u) << name;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find("\u202E"), std::string::npos) << name;
    }
    // Nothing anywhere but in the folder.
    EXPECT_EQ(NamesIn(home.path()), (std::vector<std::string>{"Videos", "state"}));
    EXPECT_EQ(NamesIn(home.path() + "/Videos"), std::vector<std::string>{"trelvano"});
    // Only real ids are on the record, each naming a file of the folder.
    for (const auto& [id, name] : IndexEntries()) {
        EXPECT_TRUE(IsWorkId(id)) << id;
        EXPECT_TRUE(std::filesystem::exists(folders.videos + "/" + name)) << name;
    }
    // Works 0 to 4; the one without an id is saved, if at all, off the record.
    EXPECT_EQ(IndexEntries().size(), 5u);
}

// Serves six bytes a little slowly and keeps the most fetches it saw at once.
class OverlapFetcher final : public MediaFetcher {
  public:
    bool Fetch(const MediaFetch& fetch) override {
        static const std::uint8_t kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};
        {
            std::lock_guard lock(mutex_);
            most_ = std::max(most_, ++now_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const bool done = fetch.onHeaders("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n") &&
                          fetch.onBody(kBytes, sizeof kBytes);
        std::lock_guard lock(mutex_);
        --now_;
        return done;
    }
    int TakeMost() {
        std::lock_guard lock(mutex_);
        return std::exchange(most_, 0);
    }

  private:
    std::mutex mutex_;
    int now_ = 0;
    int most_ = 0;
};

// Counts the saves that ended.
class EndCounter final : public MediaSaveObserver {
  public:
    void OnQueued(int, const Text&) override {}
    void OnStarted(int) override {}
    void OnProgress(int, std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnFinished(int, const SaveOutcome&) override {
        {
            std::lock_guard lock(mutex_);
            ++ended_;
        }
        changed_.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return ended_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ended_ = 0;
};

TEST_F(SaveBatchTest, SingleSavesRunAloneAndABatchsWorksTwoAtOnce) {
    auto fetcher = std::make_unique<OverlapFetcher>();
    OverlapFetcher& fetches = *fetcher;
    EndCounter ends;
    MediaSaver saver(hosts, folders, ends, std::move(fetcher), kDownloadsAtOnce);
    auto item = [](int n) {
        MediaSaveItem saved;
        saved.title = "item " + std::to_string(n);
        saved.urls = "https://media/" + std::to_string(n);
        return saved;
    };
    for (int n = 0; n < 3; ++n) {
        saver.Save(item(n));
    }
    ASSERT_TRUE(ends.WaitFor(3));
    EXPECT_EQ(fetches.TakeMost(), 1);

    for (int n = 3; n < 9; ++n) {
        saver.Save(item(n), nullptr, /*together=*/true);
    }
    ASSERT_TRUE(ends.WaitFor(9));
    EXPECT_EQ(fetches.TakeMost(), kDownloadsAtOnce);

    // A single save queued among a batch's works waits until it can run alone.
    saver.Save(item(9), nullptr, true);
    saver.Save(item(10));
    saver.Save(item(11), nullptr, true);
    ASSERT_TRUE(ends.WaitFor(12));
    EXPECT_EQ(fetches.TakeMost(), 1);
    EXPECT_EQ(MediaIn().size(), 12u);
}

TEST(SavedWorksIndexTest, ALineEditedByHandThatPointsOutsideOrIsNoIdIsPassedOver) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::ofstream(folder.path() + "/outside.mp4") << "x";
    std::ofstream(folder.path() + "/inside.mp4") << "x";
    std::ofstream(folder.path() + "/" + kSavedWorksIndexName)
        << "# comment\n"
           "7300000000000000001\tinside.mp4\n"
           "7300000000000000002\t../outside.mp4\n"
           "7300000000000000003\t.\n"
           "../../7300000000000000004\tinside.mp4\n"
           "73000000000000000x5\tinside.mp4\n"
           "no tab at all\n";
    SavedWorksIndex index(folder.path());
    EXPECT_TRUE(index.IsSaved("7300000000000000001"));
    for (const char* id : {"7300000000000000002", "7300000000000000003", "7300000000000000004",
                           "73000000000000000x5", "../../7300000000000000004", ""}) {
        EXPECT_FALSE(index.IsSaved(id)) << id;
    }
    EXPECT_EQ(index.Record("../1", "a.mp4"), EINVAL);
    EXPECT_EQ(index.Record("1", "../a.mp4"), EINVAL);
    EXPECT_EQ(index.Record("7300000000000000009", "inside.mp4"), 0);
    // Rewritten whole: the lines passed over are gone, the good ones kept.
    EXPECT_EQ(ReadWholeFile(folder.path() + "/" + kSavedWorksIndexName)
                  .substr(ReadWholeFile(folder.path() + "/" + kSavedWorksIndexName).find("73")),
              "7300000000000000001\tinside.mp4\n7300000000000000009\tinside.mp4\n");
}

}  // namespace
}  // namespace trelvano::testing
