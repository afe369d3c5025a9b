// Playback runs: the first item, the three play modes, their waits and nesting.
#include "features/playback_controller.h"

#include <gtest/gtest.h>

#include "features/process_state.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

constexpr int kSequential = 0;
constexpr int kRandom = 1;
constexpr int kSingleLoop = 2;

std::string ItemId(int row) {
    return "73100000000000000" + std::to_string(10 + row);
}

class PlaybackTest : public FeatureTest {
  protected:
    // A list of `rows` videos whose links carry ItemId(row) in `linkColumn`.
    void FillVideos(ListControl list, int rows, int linkColumn) {
        for (int row = 0; row < rows; ++row) {
            ui.ListAppendRow(list);
            ui.ListSetCell(list, row, 1, "title " + std::to_string(row));
            ui.ListSetCell(list, row, linkColumn,
                           "https://www.iesdouyin.com/share/video/" + ItemId(row) + "/");
        }
    }

    // The item ids requested, in order.
    std::vector<std::string> PlayedIds() {
        std::vector<std::string> ids;
        for (const auto& request : Double().RequestsTo("/web/api/v2/aweme/iteminfo/")) {
            ids.push_back(QueryValue(request.target, "item_ids"));
        }
        return ids;
    }

    // Ends every phase after `waits` waits, so long phases can be checked at their start.
    void CloseAfterWaits(std::size_t waits) {
        ui.onWait = [this, waits](int) {
            if (ui.waits.size() >= waits) {
                ui.closing = true;
            }
        };
    }

    std::string Url(int row) { return Double().MediaBase() + "/media/video.mp4?id=" + ItemId(row); }
};

TEST_F(PlaybackTest, SequentialPlaysTheRowAndEveryRowBelow) {
    FillVideos(ListControl::超级列表框6, 10, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(ListControl::超级列表框6, 3);
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框6);

    EXPECT_EQ(PlayedIds(), (std::vector<std::string>{ItemId(3), ItemId(4), ItemId(5), ItemId(6),
                                                     ItemId(7), ItemId(8), ItemId(9)}));
    EXPECT_EQ(ui.playerUrls.size(), 7u);
    EXPECT_EQ(ui.playerUrls.front(), Url(3));
    EXPECT_EQ(ui.waits, std::vector<int>(7, 3300));  // duration 3000 ms + 300 ms
    EXPECT_EQ(ui.labels[LabelControl::标签1], G("正在播放 ") + "title 9");
    EXPECT_EQ(ui.edits[EditControl::编辑框1], Url(9));
    EXPECT_EQ(ui.ListGetCurrentRow(ListControl::超级列表框6), 9);
}

TEST_F(PlaybackTest, SequentialOnTheLastRowPlaysOnlyThatRow) {
    FillVideos(ListControl::超级列表框3, 4, 2);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(ListControl::超级列表框3, 3);
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框3);
    EXPECT_EQ(PlayedIds(), std::vector<std::string>{ItemId(3)});
}

TEST_F(PlaybackTest, EmptyFirstUrlEndsTheRunWithoutTouchingThePlayer) {
    ui.ListAppendRow(ListControl::超级列表框5);
    ui.ListSetCell(ListControl::超级列表框5, 0, 3, kItemWithoutList);
    ui.ListSetCell(ListControl::超级列表框5, 0, 1, "gone");
    ui.ListAppendRow(ListControl::超级列表框5);
    ui.ListSetCurrentRow(ListControl::超级列表框5, 0);
    ui.comboSelection = kSequential;
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框5);
    EXPECT_TRUE(ui.playerUrls.empty());
    EXPECT_TRUE(ui.waits.empty());
    EXPECT_EQ(ui.labels.count(LabelControl::标签1), 0u);
    EXPECT_EQ(ui.edits.count(EditControl::编辑框1), 0u);
    EXPECT_EQ(ui.labels[LabelControl::标签2], G("点赞数："));  // the resolver still reset them
}

TEST_F(PlaybackTest, SongsWaitTheirLengthPlusTwoThenPlusOneSeconds) {
    for (int row = 0; row < 3; ++row) {
        ui.ListAppendRow(ListControl::超级列表框1);
        ui.ListSetCell(ListControl::超级列表框1, row, 0, "song " + std::to_string(row));
        ui.ListSetCell(ListControl::超级列表框1, row, 4, std::string("music/") + kMusicId);
    }
    ui.ListSetCell(ListControl::超级列表框1, 0, 2, G("15秒"));
    ui.ListSetCell(ListControl::超级列表框1, 1, 2, G("15秒"));
    ui.ListSetCell(ListControl::超级列表框1, 2, 2, G("秒"));  // unreadable length counts as 0
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(ListControl::超级列表框1, 0);
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框1);

    EXPECT_EQ(ui.waits, (std::vector<int>{17000, 16000, 1000}));
    EXPECT_EQ(ui.labels[LabelControl::标签1], G("正在播放 ") + "song 2");
    EXPECT_EQ(ui.playerUrls.front(), Double().MediaBase() + "/media/song.mp3?id=" + kMusicId);
    EXPECT_TRUE(ui.labels.count(LabelControl::标签2) == 0);  // songs leave the counts alone
}

TEST_F(PlaybackTest, SingleLoopRepeatsTheCurrentRow) {
    FillVideos(ListControl::超级列表框6, 5, 3);
    ui.comboSelection = kSingleLoop;
    ui.ListSetCurrentRow(ListControl::超级列表框6, 2);
    CloseAfterWaits(4);
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框6);
    EXPECT_EQ(PlayedIds(), std::vector<std::string>(4, ItemId(2)));
    EXPECT_TRUE(ui.randomCalls.empty());
}

TEST_F(PlaybackTest, SingleLoopOnHotTopicsPicksRandomRows) {
    FillVideos(ListControl::超级列表框4, 6, 3);
    ui.comboSelection = kSingleLoop;
    ui.ListSetCurrentRow(ListControl::超级列表框4, 0);
    ui.randomAnswers = {5, 1, 4};
    CloseAfterWaits(4);
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框4);
    EXPECT_EQ(PlayedIds(), (std::vector<std::string>{ItemId(0), ItemId(5), ItemId(1), ItemId(4)}));
    // Picks stay within the rows: 0 to the last row.
    EXPECT_EQ(ui.randomCalls, (std::vector<std::pair<int, int>>(3, {0, 5})));
}

TEST_F(PlaybackTest, RandomPicksRowsWithinTheList) {
    FillVideos(ListControl::超级列表框2, 4, 2);
    ui.comboSelection = kRandom;
    ui.ListSetCurrentRow(ListControl::超级列表框2, 1);
    ui.randomAnswers = {3, 0};
    CloseAfterWaits(3);
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框2);
    EXPECT_EQ(PlayedIds(), (std::vector<std::string>{ItemId(1), ItemId(3), ItemId(0)}));
    EXPECT_EQ(ui.randomCalls.front(), (std::pair<int, int>{0, 3}));
}

TEST_F(PlaybackTest, ModeChangedDuringTheFirstWaitDecidesTheNextPhase) {
    FillVideos(ListControl::超级列表框6, 3, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(ListControl::超级列表框6, 0);
    ui.onWait = [this](int) {
        ui.comboSelection = kSingleLoop;
        if (ui.waits.size() >= 3) {
            ui.closing = true;
        }
    };
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框6);
    EXPECT_EQ(PlayedIds(), std::vector<std::string>(3, ItemId(0)));
}

TEST_F(PlaybackTest, RowChosenDuringAWaitPlaysNext) {
    FillVideos(ListControl::超级列表框6, 8, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(ListControl::超级列表框6, 5);
    ui.onWait = [this](int) {
        if (ui.waits.size() == 2) {
            ui.ListSetCurrentRow(ListControl::超级列表框6, 1);
        }
    };
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框6);
    // Two rows follow row 5; the second comes from below the row the user chose meanwhile.
    EXPECT_EQ(PlayedIds(), (std::vector<std::string>{ItemId(5), ItemId(6), ItemId(2)}));
}

TEST_F(PlaybackTest, SteppingPastTheLastRowReadsEmptyTextsWithoutCrashing) {
    FillVideos(ListControl::超级列表框6, 4, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(ListControl::超级列表框6, 0);
    ui.onWait = [this](int) {
        if (ui.waits.size() == 2) {
            ui.ListSetCurrentRow(ListControl::超级列表框6, 3);  // two items still to come
        }
    };
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框6);
    EXPECT_EQ(PlayedIds(), (std::vector<std::string>{ItemId(0), ItemId(1), "", ""}));
    EXPECT_EQ(ui.playerUrls, (std::vector<Text>{Url(0), Url(1), "", ""}));
    EXPECT_EQ(ui.waits, (std::vector<int>{3300, 3300, 300, 300}));
    EXPECT_EQ(ui.labels[LabelControl::标签1], G("正在播放 "));
}

TEST_F(PlaybackTest, SecondRunNestsInsideAWaitAndTheFirstGoesOnAfterIt) {
    FillVideos(ListControl::超级列表框6, 3, 3);
    FillVideos(ListControl::超级列表框5, 2, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(ListControl::超级列表框6, 0);
    ui.ListSetCurrentRow(ListControl::超级列表框5, 0);
    bool nested = false;
    ui.onWait = [&](int) {
        if (!nested) {
            nested = true;
            PlayFromCurrentRow(ui, hosts, ListControl::超级列表框5);
        }
    };
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框6);
    // Both lists use the same ids row by row: 6/0, then 5/0 and 5/1 inside the wait, then 6/1, 6/2.
    EXPECT_EQ(PlayedIds(),
              (std::vector<std::string>{ItemId(0), ItemId(0), ItemId(1), ItemId(1), ItemId(2)}));
    EXPECT_EQ(ui.ListGetCurrentRow(ListControl::超级列表框5), 1);
    EXPECT_EQ(ui.ListGetCurrentRow(ListControl::超级列表框6), 2);
}

TEST_F(PlaybackTest, ClosingTheWindowEndsARunAtItsNextStep) {
    FillVideos(ListControl::超级列表框6, 10, 3);
    ui.comboSelection = kSingleLoop;
    ui.ListSetCurrentRow(ListControl::超级列表框6, 0);
    CloseAfterWaits(1);
    PlayFromCurrentRow(ui, hosts, ListControl::超级列表框6);
    EXPECT_EQ(ui.waits.size(), 1u);
}

TEST(PlaybackSettingsTest, ColumnsAndResolversPerList) {
    EXPECT_EQ(PlaybackSettingsFor(ListControl::超级列表框1).linkColumn, 4);
    EXPECT_EQ(PlaybackSettingsFor(ListControl::超级列表框1).titleColumn, 0);
    EXPECT_TRUE(PlaybackSettingsFor(ListControl::超级列表框1).isMusic);
    EXPECT_EQ(PlaybackSettingsFor(ListControl::超级列表框2).linkColumn, 2);
    EXPECT_EQ(PlaybackSettingsFor(ListControl::超级列表框3).linkColumn, 2);
    EXPECT_TRUE(PlaybackSettingsFor(ListControl::超级列表框4).randomRepeat);
    EXPECT_FALSE(PlaybackSettingsFor(ListControl::超级列表框5).randomRepeat);
    EXPECT_EQ(PlaybackSettingsFor(ListControl::超级列表框6).linkColumn, 3);
}

}  // namespace
}  // namespace trelvano::testing
