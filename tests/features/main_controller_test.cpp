// Start-up load, Refresh and the links handed to the default handler.
#include "features/main_controller.h"

#include <gtest/gtest.h>

#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

constexpr ListControl kBillboardLists[] = {kHotTopicsList, kRisingTopicsList, kVideoList,
                                           kHotSongsList};

class MainControllerTest : public FeatureTest {};

TEST_F(MainControllerTest, StartupSelectsSequentialPlayAndFillsTheFourBillboards) {
    MainController controller(ui, hosts);
    ui.comboSelection = 2;
    controller.OnWindowCreated();
    EXPECT_EQ(ui.comboSelection, 0);
    for (ListControl list : kBillboardLists) {
        EXPECT_EQ(ui.ListRowCount(list), 50);
    }
    EXPECT_FALSE(controller.IsLoadingBillboards());
}

// A play mode remembered from the last run is the one the start-up load selects.
TEST_F(MainControllerTest, StartupSelectsTheRememberedPlayMode) {
    ui.comboSelection = 1;  // whatever the box showed before
    MainController controller(ui, hosts, 2);
    controller.OnWindowCreated();
    EXPECT_EQ(ui.comboSelection, 2);
    EXPECT_EQ(ui.ListRowCount(kHotSongsList), 50);
}

TEST_F(MainControllerTest, RefreshEmptiesAllSixListsAndRefillsTheBillboards) {
    MainController controller(ui, hosts);
    for (ListControl list : kAllLists) {
        ui.ListAppendRow(list);
        ui.ListSetCell(list, 0, 0, "old");
    }
    controller.OnRefresh();
    EXPECT_EQ(ui.ListRowCount(kCustomList), 0);
    EXPECT_EQ(ui.ListRowCount(kUserWorksList), 0);
    for (ListControl list : kBillboardLists) {
        EXPECT_EQ(ui.ListRowCount(list), 50);
        EXPECT_EQ(ui.ListGetCell(list, 0, 0) == "old", false);
    }
    EXPECT_EQ(Double().Requests().size(), 4u);
}

// From now on the billboards answer `entries` entries, so rows tell which load added them.
void ServeBillboardsOf(int entries) {
    for (int type : {1, 9, 4, 5}) {
        Double().SetBillboard(type, BillboardJson(type, entries));
    }
}

class RefreshTest : public MainControllerTest {
  protected:
    void TearDown() override {
        ServeBillboardsOf(50);
        MainControllerTest::TearDown();
    }

    static std::size_t BillboardRequests() {
        return Double().RequestsTo("/aweme/v1/creator/data/billboard/").size();
    }

    // Each billboard list holds exactly the `entries` rows of one load, in the order of its
    // answer (the topic and video lists show the rank, 1 to `entries`).
    void ExpectRowsOfOneLoad(int entries) {
        for (ListControl list : kBillboardLists) {
            const auto& rows = ui.lists[list];
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(entries));
            for (std::size_t row = 0; list != kHotSongsList && row < rows.size(); ++row) {
                EXPECT_EQ(rows[row][0], std::to_string(row + 1));
            }
        }
    }
};

TEST_F(RefreshTest, RefreshDuringTheStartupLoadSupersedesIt) {
    MainController controller(ui, hosts);
    // The start-up load has filled hot topics and rising topics and is fetching the videos
    // when the user double-clicks 刷新 (the request engine lets window events run meanwhile).
    bool refreshed = false;
    SetPendingEventsHook([&] {
        if (!refreshed && BillboardRequests() == 3) {
            refreshed = true;
            ServeBillboardsOf(30);
            controller.OnRefresh();
        }
    });
    controller.OnWindowCreated();
    EXPECT_TRUE(refreshed);
    // Three requests of the start-up load, four of Refresh, none after.
    EXPECT_EQ(BillboardRequests(), 7u);
    ExpectRowsOfOneLoad(30);
    EXPECT_FALSE(controller.IsLoadingBillboards());
}

// The start-up load hands a big video billboard to the window in steps. A Refresh that the GUI
// thread runs before the second step lands leaves the lists with its own rows only: that step
// and everything after it adds nothing, and the start-up load hands over no further step.
TEST_F(RefreshTest, RefreshBetweenTwoStepsOfABigBillboardSupersedesTheRest) {
    Double().SetBillboard(4, BillboardJson(4, 2500));
    MainController controller(ui, hosts);
    int videoSteps = 0;
    ui.beforeRowsLand = [&](ListControl list) {
        if (list == kVideoList && ++videoSteps == 2) {
            ServeBillboardsOf(30);
            controller.OnRefresh();
        }
    };
    controller.OnWindowCreated();
    // The start-up load's first two steps, and the one step of Refresh's 30 rows.
    EXPECT_EQ(videoSteps, 3);
    EXPECT_EQ(BillboardRequests(), 3u + 4u);
    ExpectRowsOfOneLoad(30);
    EXPECT_FALSE(controller.IsLoadingBillboards());
}

TEST_F(RefreshTest, RefreshInsideARefreshSupersedesTheOuterOne) {
    MainController controller(ui, hosts);
    bool refreshed = false;
    SetPendingEventsHook([&] {
        if (!refreshed) {
            refreshed = true;
            ServeBillboardsOf(30);
            controller.OnRefresh();
        }
    });
    controller.OnRefresh();
    // The inner Refresh ran while the outer one prepared its first request, which, superseded
    // before it went out, is never sent.
    EXPECT_EQ(BillboardRequests(), 4u);
    ExpectRowsOfOneLoad(30);
    controller.OnRefresh();  // and afterwards Refresh works as ever
    EXPECT_EQ(BillboardRequests(), 8u);
    ExpectRowsOfOneLoad(30);
}

// A double-click on a row while a Refresh loads starts a run during that load; a Refresh asked
// for during the run's wait still takes effect at once, and the run ends with its emptied list.
TEST_F(RefreshTest, RefreshDuringAPlaybackRunStartedInsideALoadTakesEffect) {
    MainController controller(ui, hosts);
    bool runStarted = false;
    SetPendingEventsHook([&] {
        if (!runStarted && BillboardRequests() == 2) {
            runStarted = true;
            ui.ListSetCurrentRow(kHotTopicsList, 0);
            controller.OnListDoubleClicked(kHotTopicsList);
        }
    });
    int waits = 0;
    ui.onWait = [&](int) {
        if (waits++ == 0) {
            ServeBillboardsOf(30);
            controller.OnRefresh();
        }
    };
    controller.OnRefresh();
    ui.RunUntilIdle();  // the run goes on as its resolves answer and its waits end
    EXPECT_TRUE(runStarted);
    EXPECT_EQ(waits, 1);  // the emptied list left the run no row to go on with
    // The run no longer holds the load it was started in: that load makes its four requests,
    // then the Refresh of the run's wait makes four more.
    EXPECT_EQ(BillboardRequests(), 4u + 4u);
    ExpectRowsOfOneLoad(30);
}

// kMediaUrlEdit is filled from service answers, and a user may type there: only web links reach the
// desktop's opener.
TEST_F(MainControllerTest, GoDownloadHandsOverWebLinksOnly) {
    MainController controller(ui, hosts);
    const char* texts[] = {"https://v.example/a.mp4,https://v.example/b.mp4",
                           "HtTp://v.example/c.mp4",
                           "",
                           "/home/user/.bashrc",
                           "video.desktop",
                           "file:///etc/passwd",
                           "FILE:/etc/passwd",
                           "smb://server/share",
                           " https://v.example/leading-blank.mp4",
                           "javascript:alert(1)"};
    for (const char* text : texts) {
        ui.edits[kMediaUrlEdit] = text;
        controller.OnGoDownload();
    }
    EXPECT_EQ(ui.openedLinks, (std::vector<Text>{"https://v.example/a.mp4,https://v.example/b.mp4",
                                                 "HtTp://v.example/c.mp4"}));
}

TEST_F(MainControllerTest, VideoPageOpensOnlyWebLinksOfTheCurrentRow) {
    MainController controller(ui, hosts);
    controller.OnOpenVideoPage();  // no current row: nothing
    const char* links[] = {"https://www.iesdouyin.com/share/video/1/", "HTTP://example.com/",
                           "file:///etc/passwd", "javascript:alert(1)", ""};
    for (const char* link : links) {
        const int row = ui.ListAppendRow(kVideoList);
        ui.ListSetCell(kVideoList, row, 3, link);
        ui.ListSetCurrentRow(kVideoList, row);
        controller.OnOpenVideoPage();
    }
    EXPECT_EQ(ui.openedLinks, (std::vector<Text>{"https://www.iesdouyin.com/share/video/1/",
                                                 "HTTP://example.com/"}));
}

// The exports are named after the user of the newest listing, known once its first page has
// come, and the exit routine forgets it.
TEST_F(MainControllerTest, TheNewestListingNamesTheUserUntilTheExitRoutine) {
    MainController controller(ui, hosts);
    EXPECT_EQ(controller.LastListedUser().nickname, "");

    ui.edits[kShareLinkEdit] = std::string("https://www.douyin.com/user/") + kUser47;
    controller.OnListUserWorks();
    EXPECT_EQ(controller.LastListedUser().secUid, kUser47);
    EXPECT_EQ(controller.LastListedUser().nickname, G(kUser47Nickname));

    Double().AddUser("MS4wLjABAAAA_second", "后", 3);
    ui.edits[kShareLinkEdit] = "https://www.douyin.com/user/MS4wLjABAAAA_second";
    controller.OnListUserWorks();
    EXPECT_EQ(controller.LastListedUser().secUid, "MS4wLjABAAAA_second");
    EXPECT_EQ(controller.LastListedUser().nickname, G("后"));

    controller.OnExit();
    EXPECT_EQ(controller.LastListedUser().secUid, "");
    EXPECT_EQ(controller.LastListedUser().nickname, "");
}

}  // namespace
}  // namespace trelvano::testing
