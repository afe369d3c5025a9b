// The billboard history against a real SQLite file in a temporary folder: what a load stores,
// movement and trends, retention, damaged and unusable files, two writers, the upgrade of an old
// file, and that nothing of it runs on the caller's thread or keeps a superseded load.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "features/history/history_service.h"
#include "features/history/history_store.h"
#include "features/lists/billboard_history.h"
#include "features/main_controller.h"
#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/history_fixtures.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

// These tests work at two levels. The store tests open a HistoryStore on a file and then look at
// the same file through RawDb, a separate SQLite connection, so what is checked is what reached
// the file and not only what the store reports. The service tests put HistoryService and
// BillboardHistory behind a controller or a direct LoadBillboard call, with WindowQueue standing
// in for the window's thread. There the order is fixed: start a load, wait until the service is
// idle, then run the queued calls, since marks and trends arrive through that queue.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
// Times are in milliseconds, and kNow is a fixed moment, so the ages in the store tests are exact
// to the millisecond whenever they run.
constexpr std::int64_t kNow = 1'800'000'000'000;

// Ranks count from 1 while hot values fall from 1000, so a row can be known by its numbers:
// Rows({"a", "b", "c"}) gives "c" the key "key:c", rank 3 and hot value 998. Equal titles get
// equal keys, which is how rows of different loads belong to one trend. The cover stays empty
// unless a test fills it in.
std::vector<HistoryRow> Rows(const std::vector<std::string>& titles) {
    std::vector<HistoryRow> rows;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        rows.push_back({static_cast<int>(i) + 1, "key:" + titles[i], titles[i],
                        std::int64_t{1000} - static_cast<std::int64_t>(i), ""});
    }
    return rows;
}

// A connection of the test's own, as a second program or an older version would hold.
class RawDb {
  public:
    // sqlite3_open creates a file that is not there but no folders, so the folder has to exist
    // first.
    explicit RawDb(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        // Wait up to five seconds for a lock another connection holds, instead of failing at once
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    int Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // Reads the first column of the first row. Without a row, or when the statement does not
    // compile, the result is -1, so a missing table cannot pass for a count of 0.
    std::int64_t Number(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        const std::int64_t value =
            sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return value;
    }

    std::string Word(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        std::string word;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            // The text belongs to the statement and is gone after sqlite3_finalize, so it is
            // copied first.
            word = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return word;
    }

  private:
    sqlite3* db_ = nullptr;
};

// A file that cannot be opened reads as empty, so comparing it with bytes known to be non-empty
// also shows that it exists.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HistoryStoreTest : public ::testing::Test {
  protected:
    // Two folder levels below the temporary folder do not exist yet, so Open has to make them.
    std::string Path() const { return folder.path() + "/data/trelvano/history.sqlite3"; }
    TempFolder folder;
};

TEST_F(HistoryStoreTest, StoresLoadsWithTheirRowsAndReadsThemBackAsText) {
    HistoryStore store;
    ASSERT_EQ(store.Open(Path()), HistoryOpen::Opened);
    // Titles that would break SQL spliced into a statement, quotes, lines, a zero byte and an
    // emoji: all kept as the text they are.
    const std::vector<std::string> hostile = {"'); DROP TABLE loads; --", "\"x\" OR 1=1",
                                              std::string("nul\0byte", 8), "两行\n标题",
                                              "猫 \xF0\x9F\x90\xB1 %s %n"};
    ASSERT_TRUE(store.StoreLoad(4, kNow - 2000, Rows({"a", "b", "c"})));
    std::vector<HistoryRow> second = Rows(hostile);
    second[0].cover = "https://p3.example.invalid/cover/1.jpeg?a='b'";
    ASSERT_TRUE(store.StoreLoad(4, kNow - 1000, second));
    // Newer than both loads of billboard 4, so a read that forgot to filter by billboard would
    // return this one below.
    ASSERT_TRUE(store.StoreLoad(1, kNow, Rows({"elsewhere"})));

    std::map<std::string, int> expected;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        expected["key:" + hostile[i]] = static_cast<int>(i) + 1;
    }
    // Just the second load counts: the ranks of "a", "b" and "c" from the load before must not be
    // mixed in.
    EXPECT_EQ(store.NewestRanks(4), expected);
    EXPECT_EQ(store.LoadCount(4), 2);
    EXPECT_EQ(store.LoadCount(1), 1);
    EXPECT_TRUE(store.NewestRanks(5).empty());

    RawDb raw(Path());
    // Asked in SQL, because a title cut at its zero byte would be stored as 'nul' and give 0 here.
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries WHERE title = 'nul' || char(0) || 'byte'"),
              1);
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries WHERE cover LIKE '%a=''b'''"), 1);
    EXPECT_EQ(raw.Number("PRAGMA user_version"), HistoryStore::kSchemaVersion);

    // hostile[2] is the title with the zero byte. As the third row it has rank 3 and hot value
    // 1000 - 2 = 998, and the first load did not list it, hence a single point.
    const std::vector<TrendPoint> trend = store.Trend(4, "key:" + hostile[2]);
    ASSERT_EQ(trend.size(), 1u);
    EXPECT_EQ(trend[0].rank, 3);
    EXPECT_EQ(trend[0].hotValue, 998);
    EXPECT_EQ(trend[0].loadedAtMs, kNow - 1000);
}

TEST_F(HistoryStoreTest, ALoadIsStoredWholeOrNotAtAll) {
    HistoryStore store;
    ASSERT_EQ(store.Open(Path()), HistoryOpen::Opened);
    {
        // Another program's rule refuses one row in the middle of the load.
        RawDb raw(Path());
        // The trigger fires on the third of four rows, when the load's own row and two entries may
        // already have been written. Those have to be rolled back too.
        ASSERT_EQ(raw.Exec("CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.title = 'bad'"
                           " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  SQLITE_OK);
    }
    std::string why;
    EXPECT_FALSE(store.StoreLoad(4, kNow, Rows({"a", "b", "bad", "c"}), &why));
    EXPECT_FALSE(why.empty());
    // Opened after the failed store, so it sees what was committed and not what the store's
    // connection had pending.
    RawDb raw(Path());
    EXPECT_EQ(raw.Number("SELECT count(*) FROM loads"), 0);
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries"), 0);
    // The same store goes on after the failure, which it could not do with a transaction left
    // open. The trigger is still there but matches no title of this load.
    EXPECT_TRUE(store.StoreLoad(4, kNow, Rows({"a", "b", "c"})));
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries"), 3);
}

TEST_F(HistoryStoreTest, RetentionKeepsALoadExactlyAsOldAsAllowedAndRemovesOlderOnes) {
    HistoryStore store;
    ASSERT_EQ(store.Open(Path()), HistoryOpen::Opened);
    // One millisecond past the limit. The next load is exactly 180 days old, so the pair pins the
    // comparison: strictly older goes, equal stays.
    ASSERT_TRUE(store.StoreLoad(4, kNow - 180 * kDay - 1, Rows({"gone"})));
    ASSERT_TRUE(store.StoreLoad(4, kNow - 180 * kDay, Rows({"kept"})));
    ASSERT_TRUE(store.StoreLoad(9, kNow - 200 * kDay, Rows({"gone too"})));
    ASSERT_TRUE(store.StoreLoad(4, kNow - kDay, Rows({"new"})));

    // Taken literally, 0 days would put the limit at kNow, and all four loads lie before it. This
    // call comes first so that it has all of them to lose.
    EXPECT_EQ(store.Prune(kNow, 0), 0);  // 0 keeps no history at all: nothing to prune
    // The two are the load one millisecond over the limit and the 200-day-old one of billboard 9:
    // one prune covers every billboard.
    EXPECT_EQ(store.Prune(kNow, 180), 2);
    EXPECT_EQ(store.LoadCount(4), 2);
    EXPECT_EQ(store.LoadCount(9), 0);
    EXPECT_TRUE(store.Trend(4, "key:gone").empty());
    EXPECT_EQ(store.Trend(4, "key:kept").size(), 1u);
    RawDb raw(Path());
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries"), 2);  // their rows went with them
}

// A file that is no database, one that fails the check, and one of a newer program.
struct DamageCase {
    const char* name;
    // Runs while no store of the test has the file open, and may change the file or replace it.
    std::function<void(const std::string& path)> damage;
};

class DamagedHistoryTest : public HistoryStoreTest,
                           public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedHistoryTest, IsSetAsideWithOneLineAndAFreshFileStarts) {
    {
        HistoryStore store;
        ASSERT_EQ(store.Open(Path()), HistoryOpen::Opened);
        std::vector<std::string> titles;
        // 400 rows, with over 130 bytes of key and title in each, come to more than 53,000 bytes.
        // That is beyond the 40,960 at which the FailsTheCheck damage ends, so it overwrites pages
        // in use and does not merely lengthen the file.
        for (int i = 0; i < 400; ++i) {
            titles.push_back("row " + std::to_string(i) + std::string(60, 'x'));
        }
        ASSERT_TRUE(store.StoreLoad(4, kNow, Rows(titles)));
    }
    GetParam().damage(Path());
    // Read after the damage and before Open, because the file set aside must equal what Open
    // found, byte for byte.
    const std::string before = FileBytes(Path());

    ::testing::internal::CaptureStderr();
    HistoryStore store;
    EXPECT_EQ(store.Open(Path()), HistoryOpen::ReplacedDamaged);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("history.sqlite3.damaged"), std::string::npos) << said;
    EXPECT_EQ(FileBytes(Path() + ".damaged"), before);

    // None of the 400 rows is carried over, not even from the newer-schema file, whose contents
    // are intact.
    EXPECT_EQ(store.LoadCount(4), 0);
    EXPECT_TRUE(store.StoreLoad(4, kNow, Rows({"a"})));
    EXPECT_EQ(store.LoadCount(4), 1);
}

// Opening for reading as well as writing keeps the rest of the file; opened for writing alone it
// would be cut to nothing.
void Overwrite(const std::string& path, std::streamoff at, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedHistoryTest,
                         ::testing::Values(DamageCase{"NotADatabase",
                                                      [](const std::string& path) {
                                                          // The 8192 bytes of 'Z' lack the header string every
                                                          // SQLite database starts with.
                                                          std::filesystem::remove(path);
                                                          std::ofstream(path, std::ios::binary)
                                                              << std::string(8192, 'Z');
                                                      }},
                                           DamageCase{"FailsTheCheck",
                                                      [](const std::string& path) {
                                                          // Every page after the first two: the
                                                          // rows' pages, the header intact.
                                                          Overwrite(path, 2 * 4096,
                                                                    std::string(8 * 4096, '\x5a'));
                                                      }},
                                           DamageCase{"NewerSchema",
                                                      [](const std::string& path) {
                                                          RawDb raw(path);
                                                          // The file stays a sound database. Only its version,
                                                          // above kSchemaVersion, makes the store refuse it.
                                                          raw.Exec("PRAGMA user_version = 99");
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, AFolderThatCannotBeMadeLeavesTheHistoryUnavailable) {
    // A file stands where the folder would go (the tests run as root, so a read-only folder
    // would not refuse them).
    std::ofstream(folder.path() + "/data") << "not a folder";
    HistoryStore store;
    std::string why;
    EXPECT_EQ(store.Open(Path(), &why), HistoryOpen::Unavailable);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(store.IsOpen());
    // Calls on a store that failed to open answer false or empty, so callers need no check of
    // their own before them.
    EXPECT_FALSE(store.StoreLoad(4, kNow, Rows({"a"})));
    EXPECT_TRUE(store.NewestRanks(4).empty());
}

TEST_F(HistoryStoreTest, AFileOfTheFirstVersionIsUpgradedWithItsLoads) {
    // The store makes its own folders, but here RawDb creates the file first.
    std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
    {
        // The schema as the first version shipped it.
        RawDb raw(Path());
        ASSERT_EQ(raw.Exec("CREATE TABLE loads(id INTEGER PRIMARY KEY, billboard INTEGER NOT NULL,"
                           " loaded_at INTEGER NOT NULL);"
                           "CREATE INDEX loads_by_billboard ON loads(billboard, loaded_at);"
                           "CREATE TABLE entries(load_id INTEGER NOT NULL, rank INTEGER NOT NULL,"
                           " row_key TEXT NOT NULL, title TEXT NOT NULL, hot_value INTEGER);"
                           "CREATE INDEX entries_by_load ON entries(load_id);"
                           "INSERT INTO loads VALUES(1, 4, 1000);"
                           "INSERT INTO entries VALUES(1, 7, 'key:old', 'old', 42);"
                           "PRAGMA user_version = 1;"),
                  SQLITE_OK);
    }
    HistoryStore store;
    ASSERT_EQ(store.Open(Path()), HistoryOpen::Opened);
    // The title "old" gives the key "key:old", the one in the old file, so both loads land in one
    // trend.
    std::vector<HistoryRow> rows = Rows({"old"});
    rows[0].cover = "https://p3.example.invalid/cover/old.jpeg";
    ASSERT_TRUE(store.StoreLoad(4, 2000, rows));
    const std::vector<TrendPoint> trend = store.Trend(4, "key:old");
    // Points run from oldest to newest: the old load at time 1000 with rank 7, then the new one at
    // 2000 with rank 1.
    ASSERT_EQ(trend.size(), 2u);
    EXPECT_EQ(trend[0].rank, 7);
    EXPECT_EQ(trend[0].hotValue, 42);
    EXPECT_EQ(trend[1].rank, 1);

    RawDb raw(Path());
    EXPECT_EQ(raw.Number("PRAGMA user_version"), 2);
    // The first version had no cover column, so this row could be stored only after the upgrade
    // added one.
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries WHERE cover LIKE '%old.jpeg'"), 1);
    EXPECT_EQ(raw.Number("SELECT count(*) FROM sqlite_master WHERE name = 'entries_by_key'"), 1);
    // WAL mode is recorded in the file itself, so a connection that never asked for it reports it
    // too.
    EXPECT_EQ(raw.Word("PRAGMA journal_mode"), "wal");
}

TEST_F(HistoryStoreTest, TwoWritersAtOnceLoseNoLoad) {
    {
        // Creates the file and its tables beforehand, so the two threads compete over storing
        // loads and not over setting up the schema.
        HistoryStore first;
        ASSERT_EQ(first.Open(Path()), HistoryOpen::Opened);
    }
    constexpr int kLoadsEach = 60;
    // Each thread has a store, and so a connection, of its own. Results go back as a count that is
    // read after join; a store that does not open leaves it at 0, which fails the check below.
    auto writer = [this](int billboard, int* stored) {
        HistoryStore store;
        if (store.Open(Path()) != HistoryOpen::Opened) {
            return;
        }
        for (int i = 0; i < kLoadsEach; ++i) {
            *stored +=
                store.StoreLoad(billboard, kNow + i, Rows({"a", "b", "c", "d", "e"})) ? 1 : 0;
        }
    };
    int storedA = 0;
    int storedB = 0;
    std::thread a(writer, 4, &storedA);
    std::thread b(writer, 5, &storedB);
    a.join();
    b.join();
    EXPECT_EQ(storedA, kLoadsEach);
    EXPECT_EQ(storedB, kLoadsEach);
    RawDb raw(Path());
    EXPECT_EQ(raw.Number("SELECT count(*) FROM loads"), 2 * kLoadsEach);
    // Two writers times 60 loads times 5 rows make 600 entries, so no load lost rows either.
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries"), 2 * kLoadsEach * 5);
}

// The window's thread as the in-memory host has it: calls handed over wait here until the test
// runs them. While held, the history's thread waits inside its hand-over.
class WindowQueue {
  public:
    // The returned function keeps a pointer to this queue, so the queue must outlive the service
    // that uses it.
    HistoryService::Post Post() {
        return [this](std::function<void()> call) {
            std::unique_lock lock(mutex_);
            // Queued before the wait, so a call is already in line while its sender is held.
            calls_.push_back(std::move(call));
            // The wait gives up the mutex, so Release and RunAll can take it meanwhile. After ten
            // seconds it goes on regardless, so a test that forgets Release does not hang forever.
            released_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
        };
    }
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Runs the calls on the thread of the test. They are swapped out first and run without the
    // mutex, so a call may hand over another without deadlock; that one waits for the next RunAll.
    void RunAll() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(calls_);
        }
        for (auto& call : calls) {
            call();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::deque<std::function<void()>> calls_;
    bool held_ = false;
};

constexpr ListControl kBillboardLists[] = {kHotTopicsList, kRisingTopicsList, kVideoList,
                                           kHotSongsList};

// The two topic lists share one column layout; songs and videos have their own.
int ChangeColumn(ListControl list) {
    return list == kHotSongsList ? static_cast<int>(SongColumn::Change)
           : list == kVideoList  ? static_cast<int>(VideoColumn::Change)
                                 : static_cast<int>(TopicColumn::Change);
}

// Gives the four billboards the same names, so one table of expected movements fits them all.
void ServeLoad(const std::vector<std::string>& names) {
    for (int type : {1, 9, 4, 5}) {
        Double().SetBillboard(type, ChosenBillboardJson(type, names));
    }
}

class BillboardHistoryTest : public FeatureTest {
  protected:
    // The double is shared by the whole run: the other tests expect its usual billboards.
    void TearDown() override {
        for (int type : {1, 9, 4, 5}) {
            Double().SetBillboard(type, BillboardJson(type, 50));
        }
        FeatureTest::TearDown();
    }
    std::string Path() const { return folder.path() + "/history.sqlite3"; }
    TempFolder folder;
    WindowQueue window;
};

TEST_F(BillboardHistoryTest, ThreeLoadsShowHowEachRowMovedAndTheTrendHoldsItsStoredRanks) {
    // The controller uses billboards, which uses the service. Declared in this order, they are
    // destroyed in reverse, and none outlives what it refers to.
    HistoryService service(Path(), 180, window.Post());
    BillboardHistory billboards(ui, service);
    MainController controller(ui, hosts);
    controller.KeepHistoryIn(&billboards);
    for (std::size_t load = 0; load < kThreeLoads.size(); ++load) {
        ServeLoad(kThreeLoads[load]);
        controller.OnRefresh();
        // Idle means the history's thread has finished with this refresh, but the marks are still
        // queued. They reach the cells in RunAll, on this thread, so neither step can be left out
        // or swapped.
        ASSERT_TRUE(service.WaitIdle(10000));
        window.RunAll();
        for (ListControl list : kBillboardLists) {
            ASSERT_EQ(ui.ListRowCount(list), 4);
            for (int row = 0; row < 4; ++row) {
                // Cells hold GBK, the expected marks are UTF-8.
                EXPECT_EQ(GbkToUtf8(ui.ListGetCell(list, row, ChangeColumn(list))),
                          kMovementAfter[load][static_cast<std::size_t>(row)])
                    << "load " << load << ", list " << static_cast<int>(list) << ", row " << row;
            }
        }
    }

    // B is row 3 of the last load on every billboard; its trend holds the ranks stored.
    for (ListControl list : kBillboardLists) {
        // Empty until the callback runs, which tells an answer without points from no answer at
        // all.
        std::optional<TrendSeries> trend;
        billboards.ReadTrend(list, 3, [&](TrendSeries series) { trend = std::move(series); });
        ASSERT_TRUE(service.WaitIdle(10000));
        window.RunAll();
        ASSERT_TRUE(trend.has_value());
        std::vector<int> ranks;
        for (const TrendPoint& point : trend->points) {
            ranks.push_back(point.rank);
        }
        EXPECT_EQ(ranks, kRanksOfB) << static_cast<int>(list);
        EXPECT_EQ(trend->billboardLoads, 3);
        EXPECT_EQ(trend->points.front().hotValue, 499000);
    }
    RawDb raw(Path());
    EXPECT_EQ(raw.Number("SELECT count(*) FROM entries WHERE cover LIKE '%/cover/B.jpeg'"), 3);
}

TEST_F(BillboardHistoryTest, WritesRunOnTheHistorysThreadNotTheCallers) {
    HistoryService service(Path(), 180, window.Post());
    // Lets the service finish opening the file before the lock is taken, so that the store below
    // is what meets the lock.
    ASSERT_TRUE(service.WaitIdle(10000));
    RawDb other(Path());
    // Another program holds the write lock: a write on the caller's thread would wait here.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    const auto before = std::chrono::steady_clock::now();
    // A store on this thread could not finish: the COMMIT that frees the lock comes later on the
    // same thread. It would sit out its busy wait or fail.
    service.StoreLoad(4, Rows({"a", "b"}), nullptr, nullptr);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(other.Number("SELECT count(*) FROM loads"), 0);
    // The lock has to go before WaitIdle, or the history's thread would still be waiting for it.
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    EXPECT_LT(took, std::chrono::seconds(1));
    // Once the lock is gone, the history's thread stores the load: none is lost to the wait.
    ASSERT_TRUE(service.WaitIdle(20000));
    EXPECT_EQ(other.Number("SELECT count(*) FROM loads"), 1);
}

TEST_F(BillboardHistoryTest, ASupersededLoadStoresNothingAndMarksNoRow) {
    Double().SetBillboard(4, ChosenBillboardJson(4, kThreeLoads[1]));
    HistoryService service(Path(), 180, window.Post());
    ASSERT_TRUE(service.WaitIdle(10000));
    {
        HistoryStore earlier;
        ASSERT_EQ(earlier.Open(Path()), HistoryOpen::Opened);
        // Gives later loads something to be compared with, so blank Change cells at the end cannot
        // be put down to an empty history.
        ASSERT_TRUE(earlier.StoreLoad(4, HistoryService::SystemClock()(), Rows({"A"})));
    }
    BillboardHistory billboards(ui, service);
    LoadGenerations loads;

    // Superseded while its rows were on their way to the list: they never land.
    LoadGenerations::Ticket first = loads.Begin(ui);
    // Begins a newer load just before the rows land, which makes the ticket `first` out of date at
    // that moment.
    ui.beforeRowsLand = [&](ListControl) { loads.Begin(ui); };
    LoadBillboard(ui, hosts, Billboard::Videos, first, &billboards);
    // Removed again, or the second load would be superseded before its rows landed as well.
    ui.beforeRowsLand = nullptr;
    EXPECT_EQ(ui.ListRowCount(kVideoList), 0);

    // Superseded after its rows landed, while the history's thread was still busy.
    window.Hold();
    service.ReadTrend(4, "busy", [](const TrendSeries&) {});
    LoadGenerations::Ticket second = loads.Begin(ui);
    LoadBillboard(ui, hosts, Billboard::Videos, second, &billboards);
    EXPECT_EQ(ui.ListRowCount(kVideoList), 4);
    // Has to come before Release, while the second load is still waiting for the history's thread.
    // Its four rows stay in the list, but its ticket no longer counts.
    loads.Begin(ui);
    window.Release();
    ASSERT_TRUE(service.WaitIdle(10000));
    window.RunAll();

    RawDb raw(Path());
    // The one load is the "A" stored at the start; neither superseded load was added.
    EXPECT_EQ(raw.Number("SELECT count(*) FROM loads"), 1);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(ui.ListGetCell(kVideoList, row, VideoColumn::Change), "");
    }
}

TEST_F(BillboardHistoryTest, AHistoryThatCannotStoreSaysSoOnceAndTheListsLoadAsAlways) {
    std::ofstream(folder.path() + "/blocked") << "a file where the folder would be";
    ServeLoad(kThreeLoads[0]);
    ::testing::internal::CaptureStderr();
    {
        // The inner scope destroys the service before the captured text is read, so anything its
        // thread writes while ending is counted too.
        HistoryService service(folder.path() + "/blocked/trelvano/history.sqlite3", 180,
                               window.Post());
        BillboardHistory billboards(ui, service);
        MainController controller(ui, hosts);
        controller.KeepHistoryIn(&billboards);
        controller.OnRefresh();
        // The second refresh gives every list another chance to complain, yet one line is expected
        // for the whole service.
        controller.OnRefresh();
        ASSERT_TRUE(service.WaitIdle(10000));
        window.RunAll();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("cannot be stored"), std::string::npos) << said;
    for (ListControl list : kBillboardLists) {
        EXPECT_EQ(ui.ListRowCount(list), 4);
    }
}

TEST(MovementText, SaysRoseFellStayedOrNew) {
    // The first argument is the earlier rank and the second the present one. A smaller rank is
    // better, so 5 to 2 is a rise of 3, and 1 to 3 a fall of 2.
    EXPECT_EQ(GbkToUtf8(MovementText(5, 2)), "↑3");
    EXPECT_EQ(GbkToUtf8(MovementText(1, 3)), "↓2");
    EXPECT_EQ(GbkToUtf8(MovementText(4, 4)), "–");
    // No earlier rank is a case of its own, so a new row at rank 1 is not taken for one that rose.
    EXPECT_EQ(GbkToUtf8(MovementText(std::nullopt, 1)), "新");
}

}  // namespace
}  // namespace trelvano::testing
