// Start-up load, Refresh and the links handed to the default handler.
#include "features/main_controller.h"

#include <gtest/gtest.h>

#include "features/process_state.h"
#include "tests/features/service_environment.h"

namespace trelvano::testing {
namespace {

class MainControllerTest : public FeatureTest {};

TEST_F(MainControllerTest, StartupSelectsSequentialPlayAndFillsTheFourBillboards) {
    MainController controller(ui, hosts);
    controller.OnWindowCreated();
    EXPECT_EQ(ui.comboSelection, 0);
    for (ListControl list : {ListControl::超级列表框4, ListControl::超级列表框5,
                             ListControl::超级列表框6, ListControl::超级列表框1}) {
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
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框1), 50);
}

TEST_F(MainControllerTest, RefreshEmptiesAllSixListsAndRefillsTheBillboards) {
    MainController controller(ui, hosts);
    for (ListControl list :
         {ListControl::超级列表框1, ListControl::超级列表框2, ListControl::超级列表框3,
          ListControl::超级列表框4, ListControl::超级列表框5, ListControl::超级列表框6}) {
        ui.ListAppendRow(list);
        ui.ListSetCell(list, 0, 0, "old");
    }
    controller.OnRefresh();
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框2), 0);
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框3), 0);
    for (ListControl list : {ListControl::超级列表框4, ListControl::超级列表框5,
                             ListControl::超级列表框6, ListControl::超级列表框1}) {
        EXPECT_EQ(ui.ListRowCount(list), 50);
        EXPECT_EQ(ui.ListGetCell(list, 0, 0) == "old", false);
    }
    EXPECT_EQ(Double().Requests().size(), 4u);
}

TEST_F(MainControllerTest, RefreshInsideARunningLoadIsRefusedSoRowsNeverMix) {
    MainController controller(ui, hosts);
    int nestedRefreshes = 0;
    // The request engine lets window events run while it works: a second double-click lands there.
    SetPendingEventsHook([&] {
        if (nestedRefreshes == 0) {
            ++nestedRefreshes;
            controller.OnRefresh();
        }
    });
    controller.OnRefresh();
    EXPECT_EQ(nestedRefreshes, 1);
    EXPECT_EQ(Double().Requests().size(), 4u);
    for (ListControl list : {ListControl::超级列表框4, ListControl::超级列表框5,
                             ListControl::超级列表框6, ListControl::超级列表框1}) {
        EXPECT_EQ(ui.ListRowCount(list), 50);
    }
    SetPendingEventsHook(nullptr);
    controller.OnRefresh();  // once the load is over, Refresh works again
    EXPECT_EQ(Double().Requests().size(), 8u);
}

TEST_F(MainControllerTest, GoDownloadHandsOverTheEditTextUnchanged) {
    MainController controller(ui, hosts);
    controller.OnGoDownload();
    ui.edits[EditControl::编辑框1] = "file:///anything the user typed";
    controller.OnGoDownload();
    EXPECT_EQ(ui.openedLinks, (std::vector<Text>{"", "file:///anything the user typed"}));
}

TEST_F(MainControllerTest, VideoPageOpensOnlyWebLinksOfTheCurrentRow) {
    MainController controller(ui, hosts);
    controller.OnOpenVideoPage();  // no current row: nothing
    const char* links[] = {"https://www.iesdouyin.com/share/video/1/", "HTTP://example.com/",
                           "file:///etc/passwd", "javascript:alert(1)", ""};
    for (const char* link : links) {
        const int row = ui.ListAppendRow(ListControl::超级列表框6);
        ui.ListSetCell(ListControl::超级列表框6, row, 3, link);
        ui.ListSetCurrentRow(ListControl::超级列表框6, row);
        controller.OnOpenVideoPage();
    }
    EXPECT_EQ(ui.openedLinks, (std::vector<Text>{"https://www.iesdouyin.com/share/video/1/",
                                                 "HTTP://example.com/"}));
}

TEST_F(MainControllerTest, ExitRoutineReleasesTheTextSlots) {
    MainController controller(ui, hosts);
    Slots().UserNickname = "n";
    Slots().CurrentDiggCount = "1";
    Slots().UserSecUid = "s";
    controller.OnExit();
    EXPECT_EQ(Slots().UserNickname, "");
    EXPECT_EQ(Slots().CurrentDiggCount, "");
    EXPECT_EQ(Slots().UserSecUid, "");
}

}  // namespace
}  // namespace trelvano::testing
