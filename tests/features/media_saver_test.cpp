// The saving thread: rows resolved as playback resolves them without touching what playback
// shows, one save at a time in order, cancels before and while a save runs.
#include "features/saving/media_saver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/saved_files.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

using Clock = std::chrono::steady_clock;
// Drives the saver from list rows or ready-made items down to files in a temporary folder, and
// checks what its thread reports on the way. Save hands back a job number at once and the work
// goes on elsewhere, so tests wait on Recorder or HoldingFetcher before they look at events or
// files. Both guard their state with a mutex because the saving thread writes what the test thread
// reads. HoldingFetcher replaces the network where a test must stop a save halfway. The limit here
// bounds those waits, so a save that hangs fails its test instead of blocking the run.
constexpr auto kPatience = std::chrono::seconds(30);

// Keeps what the saver reports, in order, and lets a test wait for it.
class Recorder final : public MediaSaveObserver {
  public:
    void OnQueued(int job, const Text& title) override {
        std::lock_guard lock(mutex_);
        // Titles arrive in GBK and are kept as UTF-8, so tests can compare them with plain
        // literals.
        queued_.push_back(std::to_string(job) + " " + GbkToUtf8(title));
    }
    void OnStarted(int job) override { Add("started " + std::to_string(job)); }
    void OnProgress(int job, std::uint64_t received, std::optional<std::uint64_t> total) override {
        std::lock_guard lock(mutex_);
        // Each report replaces the one before, so only the last survives. An unknown total is kept
        // as 0.
        lastProgress_[job] = {received, total.value_or(0)};
    }
    void OnFinished(int job, const SaveOutcome& outcome) override {
        // Indexed by the numeric value of SaveOutcome::Result, so these words must stand in the
        // order of its enumerators.
        static const char* const kResults[] = {"saved", "cancelled", "failed"};
        {
            std::lock_guard lock(mutex_);
            outcomes_[job] = outcome;
        }
        Add("finished " + std::to_string(job) + " " + kResults[static_cast<int>(outcome.result)]);
    }

    // False when fewer saves than `count` finished within the patience.
    bool WaitForFinished(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is tested under the lock before the first sleep, so saves that ended
        // before this call count too.
        return changed_.wait_for(lock, kPatience, [&] { return outcomes_.size() >= count; });
    }
    // What the saving thread reported, in order.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> Queued() {
        std::lock_guard lock(mutex_);
        return queued_;
    }
    SaveOutcome Outcome(int job) {
        std::lock_guard lock(mutex_);
        // Ask only for a job that has finished: for another number operator[] adds a default
        // outcome, and WaitForFinished would count that entry as a finished save.
        return outcomes_[job];
    }
    std::pair<std::uint64_t, std::uint64_t> LastProgress(int job) {
        std::lock_guard lock(mutex_);
        return lastProgress_[job];
    }

  private:
    void Add(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::string> queued_;
    std::map<int, SaveOutcome> outcomes_;
    std::map<int, std::pair<std::uint64_t, std::uint64_t>> lastProgress_;
};

class MediaSaverTest : public FeatureTest {
  protected:
    void SetUp() override {
        FeatureTest::SetUp();
        // With an empty path the folders below would start at the root of the file system. A fatal
        // failure in SetUp keeps the test body from running at all.
        ASSERT_FALSE(home.path().empty());
        folders = {home.path() + "/Videos/trelvano", home.path() + "/Music/trelvano"};
    }

    TempFolder home;
    SaveFolders folders;
    Recorder recorder;
};

TEST_F(MediaSaverTest, RowsResolveAsPlaybackDoesButShowNothing) {
    // Pattern bytes are not real media, so no labels can be written into them and the saved files
    // can be compared byte for byte. The differing lengths and seeds would show a mix-up of video
    // and song.
    const std::string video = PatternBytes(200000, 3);
    const std::string song = PatternBytes(50000, 4);
    Double().SetMedia(video, song);
    ui.lists[kVideoList] = {{"1", G("第一条"), "100",
                             "https://www.iesdouyin.com/share/video/7300000000000000005/", ""}};
    ui.currentRows[kVideoList] = 0;
    ui.lists[kHotSongsList] = {{G("歌名"), G("歌手"), G("15秒"), "99",
                                "https://www.iesdouyin.com/share/music/6900000000000000001"}};
    ui.currentRows[kHotSongsList] = 0;

    {
        MediaSaver saver(hosts, folders, recorder);
        // Job numbers count up from 1 in the order of the calls. The optional may be dereferenced
        // because each list has its current row set above.
        EXPECT_EQ(saver.Save(*SaveItemForCurrentRow(ui, kVideoList)), 1);
        EXPECT_EQ(saver.Save(*SaveItemForCurrentRow(ui, kHotSongsList)), 2);
        ASSERT_TRUE(recorder.WaitForFinished(2));
    }

    EXPECT_EQ(recorder.Queued(), (std::vector<std::string>{"1 第一条", "2 歌名"}));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"started 1", "finished 1 saved",
                                                           "started 2", "finished 2 saved"}));
    EXPECT_EQ(ReadWholeFile(folders.videos + "/第一条.mp4"), video);
    EXPECT_EQ(ReadWholeFile(folders.songs + "/歌名.mp3"), song);
    // Received equals total once the whole body is in, and the total is the size the double
    // announced.
    EXPECT_EQ(recorder.LastProgress(1),
              std::make_pair(std::uint64_t{200000}, std::uint64_t{200000}));

    std::vector<std::string> targets;
    for (const RecordedRequest& request : Double().Requests()) {
        targets.push_back(request.target);
    }
    // Each lookup comes directly before its own download. The song is not looked up while the
    // video is still being saved, which shows that URLs are resolved when a job runs and not when
    // it is queued.
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/web/api/v2/aweme/iteminfo/?item_ids=7300000000000000005",
                                        "/media/video.mp4?id=7300000000000000005",
                                        "/web/api/v2/music/info/?music_id=6900000000000000001",
                                        "/media/song.mp3?id=6900000000000000001"}));
    // A save is not a play: the labels and player are as they were.
    EXPECT_TRUE(ui.labels.empty());
    EXPECT_TRUE(ui.playerUrls.empty());
}

TEST_F(MediaSaverTest, ItemsFromRowsAndFromThePlayer) {
    ui.lists[kCustomList] = {{"1", G("标题"), "https://v/share/video/7300000000000000042/"}};
    EXPECT_FALSE(SaveItemForCurrentRow(ui, kCustomList));  // no current row
    // The list has one row, so index 1 lies just past its end.
    ui.currentRows[kCustomList] = 1;
    EXPECT_FALSE(SaveItemForCurrentRow(ui, kCustomList));  // past the last row
    ui.currentRows[kCustomList] = 0;
    const MediaSaveItem row = *SaveItemForCurrentRow(ui, kCustomList);
    EXPECT_EQ(row.kind, MediaKind::Video);
    EXPECT_EQ(row.title, G("标题"));
    EXPECT_EQ(row.itemId, "7300000000000000042");
    // The item carries only the link and its id; play URLs are filled in later, when the save
    // runs.
    EXPECT_TRUE(row.urls.empty());

    const MediaSaveItem playing = SaveItemForNowPlaying("https://a,https://b", G("正在播放 猫"));
    EXPECT_EQ(playing.kind, MediaKind::AsServed);
    // The text of the now-playing label goes in, and its leading words are taken off so that they
    // do not end up in the file name.
    EXPECT_EQ(playing.title, G("猫"));
    EXPECT_EQ(ResolveForSaving(hosts, playing), "https://a,https://b");
    EXPECT_TRUE(Double().Requests().empty());  // known URLs need no lookup

    EXPECT_EQ(SaveFailureMessage(G("猫"), G("磁盘空间不足")), G("保存失败：猫（磁盘空间不足）"));
}

// Serves "abc" of an announced six bytes and notes the URL; a URL holding "hold" then waits
// for its cancel, the others get "def".
class HoldingFetcher final : public MediaFetcher {
  public:
    bool Fetch(const MediaFetch& fetch) override {
        static const std::uint8_t kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};
        // Headers and the first three bytes are delivered before the URL is noted. A test that
        // returns from WaitForFetches can therefore rely on the partial file being there already.
        const bool started = fetch.onHeaders("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n") &&
                             fetch.onBody(kBytes, 3);
        {
            std::lock_guard lock(mutex_);
            urls_.push_back(fetch.url);
        }
        changed_.notify_all();
        if (!started) {
            return false;
        }
        if (fetch.url.find("hold") != std::string::npos) {
            // The cancel is only a callback to ask, with nothing to sleep on, so it is polled
            // every 5 ms. The deadline ends the loop even if no cancel ever comes.
            const auto deadline = Clock::now() + kPatience;
            while (!fetch.cancelled() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        }
        return fetch.onBody(kBytes + 3, 3);
    }

    bool WaitForFetches(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Counts fetches that have begun, whether or not they have ended.
        return changed_.wait_for(lock, kPatience, [&] { return urls_.size() >= count; });
    }
    std::vector<std::string> Urls() {
        std::lock_guard lock(mutex_);
        return urls_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> urls_;
};

// Builds an item whose URLs are known, so its save goes straight to the fetcher without a lookup.
// Kind, id and link keep their defaults; the tests find such saves in the videos folder under an
// .mp4 name.
MediaSaveItem ItemAt(const std::string& url, const char* title) {
    MediaSaveItem item;
    item.title = title;
    item.urls = url;
    return item;
}

TEST_F(MediaSaverTest, OneSaveAtATimeAndCancelsBeforeAndWhileRunning) {
    auto fetcher = std::make_unique<HoldingFetcher>();
    // The reference is taken before the pointer moves into the saver, which owns the fetcher from
    // then on. Use it only while the saver lives.
    HoldingFetcher& fetches = *fetcher;
    MediaSaver saver(hosts, folders, recorder, std::move(fetcher));
    const int held = saver.Save(ItemAt("https://a/hold", "a"));
    const int queued = saver.Save(ItemAt("https://b/", "b"));
    const int last = saver.Save(ItemAt("https://c/", "c"));
    ASSERT_TRUE(fetches.WaitForFetches(1));
    // Job 1 is stuck halfway, and its three bytes lie under the unfinished name.
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{"a.mp4.part"});
    // The queued job is cancelled while the first still holds the thread. The other way round, b
    // could start before its own cancel arrived.
    saver.Cancel(queued);
    saver.Cancel(held);
    ASSERT_TRUE(recorder.WaitForFinished(3));

    EXPECT_EQ(fetches.Urls(), (std::vector<std::string>{"https://a/hold", "https://c/"}));
    EXPECT_EQ(recorder.Queued(), (std::vector<std::string>{"1 a", "2 b", "3 c"}));
    // Job 2 was cancelled first but is reported second, when its turn comes, and it has no started
    // event because it never ran.
    EXPECT_EQ(recorder.Events(),
              (std::vector<std::string>{"started 1", "finished 1 cancelled", "finished 2 cancelled",
                                        "started 3", "finished 3 saved"}));
    EXPECT_EQ(recorder.Outcome(last).path, folders.videos + "/c.mp4");
    // The partial file of the cancelled save is gone.
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{"c.mp4"});
    EXPECT_EQ(ReadWholeFile(folders.videos + "/c.mp4"), "abcdef");
    saver.Cancel(last);  // finished already: nothing happens
}

TEST_F(MediaSaverTest, CancelEndsTheLookupOfPlayUrlsAndTheNextSaveStarts) {
    Double().SetMedia(PatternBytes(1000, 5), "");
    TestResponse stalled;
    stalled.stall = TestResponse::Stall::BeforeHeaders;  // held far past the patience below
    Double().Override("/web/api/v2/aweme/iteminfo/?item_ids=7300000000000000006", stalled);
    MediaSaveItem looked = ItemAt("", "looked up");
    looked.link = "https://www.iesdouyin.com/share/video/7300000000000000006/";
    MediaSaver saver(hosts, folders, recorder);
    const int held = saver.Save(looked);
    saver.Save(ItemAt(Double().MediaBase() + "/media/video.mp4?id=2", "next"));
    // Waits until the stalled lookup has reached the server, so the cancel meets a request in
    // progress and not a job still in the queue.
    ASSERT_TRUE(Double().server().WaitForRequests(1, kPatience));

    const auto cancelled = Clock::now();
    saver.Cancel(held);
    ASSERT_TRUE(recorder.WaitForFinished(2));
    // Five seconds is far below the time the server holds the answer, so only the cancel can have
    // ended the lookup this soon.
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"started 1", "finished 1 cancelled",
                                                           "started 2", "finished 2 saved"}));
    EXPECT_EQ(ReadWholeFile(folders.videos + "/next.mp4"), PatternBytes(1000, 5));
}

TEST_F(MediaSaverTest, EndingTheSaverStopsItsSaves) {
    auto fetcher = std::make_unique<HoldingFetcher>();
    HoldingFetcher& fetches = *fetcher;
    const auto started = Clock::now();
    {
        MediaSaver saver(hosts, folders, recorder, std::move(fetcher));
        saver.Save(ItemAt("https://a/hold", "a"));
        saver.Save(ItemAt("https://b/", "b"));
        ASSERT_TRUE(fetches.WaitForFetches(1));
    }
    // The held fetch would give up by itself after kPatience, so a shorter time shows that ending
    // the saver cancelled it.
    EXPECT_LT(Clock::now() - started, kPatience);
    EXPECT_EQ(recorder.Outcome(1).result, SaveOutcome::Result::Cancelled);
    EXPECT_EQ(recorder.Outcome(2).result, SaveOutcome::Result::Cancelled);
    EXPECT_TRUE(NamesIn(folders.videos).empty());
}

}  // namespace
}  // namespace trelvano::testing
