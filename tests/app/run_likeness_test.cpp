// The playback rules as one table, run against the in-memory host and the window's host, with
// the service double answering at once and 300 ms late. On the window's host a GUI-thread timer
// checks meanwhile that the window never waits for an answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/host/qt_ui_host.h"
#include "app/window/main_window.h"
#include "features/main_controller.h"
#include "features/playback/playback_controller.h"
#include "features/ui/window_roles.h"
#include "http/transport_settings.h"
#include "tests/app/forwarding_ui_host.h"
#include "tests/support/in_memory_ui_host.h"
#include "tests/support/service_double.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

constexpr int kVideoRows = 4;
constexpr int kTopicRows = 2;
// How late a GUI-thread timer may find itself while runs and requests go on. A GUI thread that
// waited for one answer would be 300 ms late; the bound leaves room for a loaded test machine
// and an unoptimised, sanitised build (the 50 ms goal is measured by the benchmark).
constexpr qint64 kMostLatenessMs = 200;

ServiceDouble& Double() {
    static ServiceDouble* const theDouble = [] {
        auto* started = new ServiceDouble();
        ServiceDoubleOptions options;
        options.itemDurationsMs = {0};  // every wait is the 300 ms the rule adds
        if (!started->Start(options)) {
            ADD_FAILURE() << "the service double did not start";
        }
        return started;
    }();
    return *theDouble;
}

// "v2" for row 2 of the video billboard, "t0" for row 0 of the rising topics.
std::string ItemId(char list, int row) {
    return std::string(list == 'v' ? "731000000000000" : "732000000000000") + "00" +
           std::to_string(10 + row);
}
std::string TagOf(const Text& playUrl) {
    const auto at = playUrl.rfind("id=");
    if (at == Text::npos) {
        return "?" + playUrl;
    }
    const std::string id = playUrl.substr(at + 3);
    return std::string(1, id[2] == '1' ? 'v' : 't') + std::to_string(std::stoi(id.substr(17)) - 10);
}

void Fill(UiHost& ui, ListControl list, char tag, int rows) {
    ui.ListDeleteAllRows(list);
    for (int row = 0; row < rows; ++row) {
        ui.ListAppendRow(list);
        ui.ListSetCell(list, row, 1, "title " + std::to_string(row));
        ui.ListSetCell(list, row, PlaybackSettingsFor(list).linkColumn,
                       "https://www.iesdouyin.com/share/video/" + ItemId(tag, row) + "/");
    }
}

// A host as the runs see it, and the loop that drives them.
class Driver {
  public:
    virtual ~Driver() = default;
    virtual UiHost& Host() = 0;
    // Runs the loop until `done` answers true or `limitMs` have passed.
    virtual void RunUntil(const std::function<bool()>& done, int limitMs) = 0;
    virtual void Close() = 0;
    // The most a GUI-thread timer was late meanwhile (0 where there is no real loop).
    virtual qint64 MostLatenessMs() const { return 0; }
};

class MemoryDriver final : public Driver {
  public:
    UiHost& Host() override { return host_; }
    void RunUntil(const std::function<bool()>&, int) override { host_.RunUntilIdle(); }
    void Close() override { host_.closing = true; }

  private:
    InMemoryUiHost host_;
};

class WindowDriver final : public Driver {
  public:
    UiHost& Host() override { return host_; }
    void RunUntil(const std::function<bool()>& done, int limitMs) override {
        QTimer beat;
        constexpr int kBeatMs = 10;
        QElapsedTimer sinceLast;
        sinceLast.start();
        QObject::connect(&beat, &QTimer::timeout, [&] {
            lateness_ = std::max(lateness_, sinceLast.elapsed() - kBeatMs);
            sinceLast.restart();
        });
        beat.setTimerType(Qt::PreciseTimer);
        beat.start(kBeatMs);
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < limitMs) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
    }
    void Close() override { host_.Window().close(); }
    qint64 MostLatenessMs() const override { return lateness_; }

  private:
    QtUiHost host_;
    qint64 lateness_ = 0;
};

struct RunCase {
    const char* name;
    int mode;
    int startRow;
    PlaybackBounds bounds;
    // What the person does as the nth wait of the runs begins.
    std::function<void(UiHost&, PlaybackRuns&, int wait)> during;
    bool closeDuringTheFirstResolve;
    std::vector<std::string> played;
};
void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

using Param = std::tuple<RunCase, bool /*window*/, int /*answer delay ms*/>;

class RunLikenessTest : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        Double().ClearRequests();
        Double().SetDelay(std::chrono::milliseconds(std::get<2>(GetParam())));
        InstallTransportSettings({.extraCaFile = Double().CaFile()});
        if (std::get<1>(GetParam())) {
            driver = std::make_unique<WindowDriver>();
        } else {
            driver = std::make_unique<MemoryDriver>();
        }
    }
    void TearDown() override {
        driver.reset();
        Double().SetDelay(std::chrono::milliseconds(0));
        InstallTransportSettings({});
    }

    std::unique_ptr<Driver> driver;
};

TEST_P(RunLikenessTest, PlaysWhatTheRulesSay) {
    const RunCase& c = std::get<0>(GetParam());
    ForwardingUiHost ui(driver->Host());
    Fill(ui, kVideoList, 'v', kVideoRows);
    Fill(ui, kRisingTopicsList, 't', kTopicRows);
    ui.ComboSetSelection(kPlayModeCombo, c.mode);
    ui.ListSetCurrentRow(kVideoList, c.startRow);
    const ServiceHosts hosts = Double().Hosts();
    PlaybackRuns runs(ui, hosts, c.bounds);
    if (c.during) {
        ui.duringWait = [&](int wait) { c.during(ui, runs, wait); };
    }

    runs.Start(RunStart{.list = kVideoList});
    if (c.closeDuringTheFirstResolve) {
        driver->Close();
        // Whatever the answer brings, nothing more is played.
        driver->RunUntil([] { return false; }, 1000);
    } else {
        driver->RunUntil([&] { return runs.Depth() == 0; }, 30000);
        EXPECT_EQ(runs.Depth(), 0) << "the runs ended";
    }

    std::vector<std::string> played;
    for (const Text& url : ui.playerUrls) {
        played.push_back(TagOf(url));
    }
    EXPECT_EQ(played, c.played);
    for (int wait : ui.waits) {
        EXPECT_EQ(wait, 300);  // length 0 ms + 300 ms
    }
    EXPECT_LE(driver->MostLatenessMs(), kMostLatenessMs);
    RecordProperty("most_lateness_ms", static_cast<int>(driver->MostLatenessMs()));
}

const RunCase kCases[] = {
    {"SequentialPlaysTheRowAndTheRowsBelow", 0, 1, {}, {}, false, {"v1", "v2", "v3"}},
    {"SingleLoopToItsBoundThenTheRowsBelow",
     2,
     2,
     {.singleLoopRepeats = 2, .randomPicks = 2},
     {},
     false,
     {"v2", "v2", "v2", "v3"}},
    {"RowPickedDuringAWaitPlaysNext",
     0,
     0,
     {},
     [](UiHost& ui, PlaybackRuns&, int wait) {
         if (wait == 1) {
             ui.ListSetCurrentRow(kVideoList, 2);
         }
     },
     false,
     {"v0", "v3"}},
    {"RunInsideARunAndTheRunBelowGoesOn",
     0,
     0,
     {},
     [](UiHost& ui, PlaybackRuns& runs, int wait) {
         if (wait == 1) {
             ui.ListSetCurrentRow(kRisingTopicsList, 0);
             runs.Start(RunStart{.list = kRisingTopicsList});
         }
     },
     false,
     {"v0", "t0", "t1", "v1", "v2", "v3"}},
    // What a Refresh does to the list a run plays: emptied and filled again, no row current.
    {"RefreshDuringARunEndsItAtItsNextStep",
     0,
     0,
     {},
     [](UiHost& ui, PlaybackRuns&, int wait) {
         if (wait == 1) {
             Fill(ui, kVideoList, 'v', kVideoRows);
         }
     },
     false,
     {"v0"}},
    {"CloseDuringAResolvePlaysNothing", 0, 0, {}, {}, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Rules, RunLikenessTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool(),
                                            ::testing::Values(0, 300)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Window" : "_Memory") + "_Late" +
                                    std::to_string(std::get<2>(info.param));
                         });

}  // namespace
}  // namespace trelvano::testing

namespace trelvano::testing {
namespace {

// The window closes while the item-info request of a run hangs (a silent server, or one that
// trickles a byte every 100 ms): the main loop returns, the request is cancelled and every
// background routine has ended within a second, with the exit routine run.
class CloseDuringAHangingResolve : public ::testing::TestWithParam<TestResponse::Stall> {
  protected:
    void TearDown() override {
        Double().ClearOverrides();
        InstallTransportSettings({});
    }
};

TEST_P(CloseDuringAHangingResolve, EndsWithinASecond) {
    InstallTransportSettings({.extraCaFile = Double().CaFile()});
    Double().ClearRequests();
    const std::string itemId = ItemId('v', 0);
    TestResponse hanging;
    if (GetParam() == TestResponse::Stall::None) {
        hanging.body = std::string(200, ' ');
        hanging.trickleEvery = std::chrono::milliseconds(100);
    } else {
        hanging.stall = GetParam();
    }
    Double().Override("/web/api/v2/aweme/iteminfo/?item_ids=" + itemId, hanging);

    auto host = std::make_unique<QtUiHost>();
    int exitRoutineRuns = 0;
    host->RegisterExitHandler([&] { ++exitRoutineRuns; });
    const ServiceHosts hosts = Double().Hosts();
    PlaybackRuns runs(*host, hosts);
    using Clock = std::chrono::steady_clock;
    Clock::time_point closedAt;
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(), [&] {
        Fill(*host, kVideoList, 'v', kVideoRows);
        host->ListSetCurrentRow(kVideoList, 0);
        runs.Start(RunStart{.list = kVideoList});
        QTimer::singleShot(400, &host->Window(), [&] {
            closedAt = Clock::now();
            host->Window().close();
        });
    });
    EXPECT_EQ(host->RunMainWindow(), 0);
    const Clock::time_point limit = closedAt + std::chrono::seconds(1);
    while (!host->BackgroundRoutinesEnded() && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(host->BackgroundRoutinesEnded());
    EXPECT_LT(Clock::now() - closedAt, std::chrono::seconds(1));
    EXPECT_EQ(exitRoutineRuns, 1);
    EXPECT_EQ(Double().RequestsTo("/web/api/v2/aweme/iteminfo/").size(), 1u);
    EXPECT_TRUE(host->Window().isHidden());
}

INSTANTIATE_TEST_SUITE_P(Servers, CloseDuringAHangingResolve,
                         ::testing::Values(TestResponse::Stall::BeforeHeaders,
                                           TestResponse::Stall::AfterHeaders,
                                           TestResponse::Stall::None),
                         [](const auto& info) {
                             switch (info.param) {
                                 case TestResponse::Stall::BeforeHeaders:
                                     return std::string("Silent");
                                 case TestResponse::Stall::AfterHeaders:
                                     return std::string("SilentAfterHeaders");
                                 default:
                                     return std::string("Trickling");
                             }
                         });

}  // namespace
}  // namespace trelvano::testing

namespace trelvano::testing {
namespace {

// A batch add of 50 short links and a listing of 1,000 works, with every answer late, go on
// behind a window that stays live: its message comes at the end and the timer never waits.
class WindowStaysLive : public ::testing::Test {
  protected:
    void SetUp() override {
        Double().ClearRequests();
        Double().SetDelay(std::chrono::milliseconds(150));
        InstallTransportSettings({.extraCaFile = Double().CaFile()});
    }
    void TearDown() override {
        Double().SetDelay(std::chrono::milliseconds(0));
        InstallTransportSettings({});
    }

    // Runs the window's loop until a message box has opened (the beat closes it: the box runs
    // a loop of its own) or `limitMs` have passed; keeps the most a 10 ms GUI-thread timer was
    // late meanwhile.
    bool RunUntilMessage(int limitMs) {
        bool sawMessage = false;
        QTimer beat;
        QElapsedTimer sinceLast;
        sinceLast.start();
        QObject::connect(&beat, &QTimer::timeout, [&] {
            lateness = std::max(lateness, sinceLast.elapsed() - 10);
            sinceLast.restart();
            if (QWidget* box = QApplication::activeModalWidget()) {
                sawMessage = true;
                box->close();
            }
        });
        beat.setTimerType(Qt::PreciseTimer);
        beat.start(10);
        QElapsedTimer clock;
        clock.start();
        while (!sawMessage && clock.elapsed() < limitMs) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        return sawMessage;
    }

    QtUiHost host;
    MainController controller{host, Double().Hosts()};
    qint64 lateness = 0;
};

TEST_F(WindowStaysLive, DuringABatchAddOfFiftyLinksAndAThousandWorkListing) {
    Text links;
    for (int i = 0; i < 50; ++i) {
        links += "https://" + Double().Hosts().shortLinkHost + kShortLinkThreeUrls + "\r\n";
    }
    host.EditSetText(kShareLinkEdit, links);
    controller.OnBatchAddShareLinks();
    ASSERT_TRUE(RunUntilMessage(60000));
    EXPECT_EQ(host.ListRowCount(kCustomList), 50);

    const std::string user = "MS4wLjABAAAAthousand";
    Double().AddUser(user, "thousand", 1000);
    host.EditSetText(kShareLinkEdit, "https://www.douyin.com/user/" + user);
    controller.OnListUserWorks();
    ASSERT_TRUE(RunUntilMessage(60000));
    EXPECT_EQ(host.ListRowCount(kUserWorksList), 1000);

    EXPECT_LE(lateness, kMostLatenessMs);
    RecordProperty("most_lateness_ms", static_cast<int>(lateness));
}

}  // namespace
}  // namespace trelvano::testing
