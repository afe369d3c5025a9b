// Going on with the last run: remembered as the window closes, offered once the lists have
// loaded, 继续 and 不用了, the item gone from its list, and records that are not to be offered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "features/files/state_record.h"
#include "features/main_controller.h"
#include "features/playback/item_info.h"
#include "features/state/last_run_offer.h"
#include "features/state/last_run_store.h"
#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"

namespace trelvano::testing {
namespace {

constexpr int kVideoBillboard = 4;
constexpr int kSingleLoop = 2;

class LastRunTest : public FeatureTest {
  protected:
    std::string Folder() const { return state.path(); }
    std::string FilePath() const { return LastRunStore(Folder()).FilePath(); }
    bool FileThere() const { return std::filesystem::exists(FilePath()); }
    bool DamagedThere() const { return std::filesystem::exists(FilePath() + ".damaged"); }

    // A controller keeping its last run in the test's folder.
    std::unique_ptr<MainController> Controller() {
        auto controller = std::make_unique<MainController>(ui, hosts);
        controller->KeepLastRunIn(Folder());
        return controller;
    }

    // The remembered run of video billboard entry `entry`.
    RememberedRun VideoRun(int entry, int mode, int positionMs) {
        const std::string id = BillboardItemId(kVideoBillboard, entry);
        return {kVideoList,
                id,
                G("标题 ") + id,
                "https://www.iesdouyin.com/share/video/" + id + "/",
                mode,
                positionMs};
    }

    std::vector<std::string> ItemInfoIds() {
        std::vector<std::string> ids;
        for (const auto& request : Double().RequestsTo("/web/api/v2/aweme/iteminfo/")) {
            ids.push_back(QueryValue(request.target, "item_ids"));
        }
        return ids;
    }

    std::string VideoUrl(const std::string& id) {
        return Double().MediaBase() + "/media/video.mp4?id=" + id;
    }

    TempFolder state;
};

TEST_F(LastRunTest, ClosingDuringARunRemembersItsItemModeAndPositionAndWithoutARunNothing) {
    {
        auto controller = Controller();
        controller->OnWindowCreated();
        ui.closing = true;
        controller->OnClosing();
        controller->FinishClosing();
        EXPECT_FALSE(FileThere());
    }
    ui.closing = false;
    auto controller = Controller();
    controller->OnWindowCreated();
    ui.ListSetCurrentRow(kVideoList, 7);
    ui.comboSelection = kSingleLoop;
    // The window closes while the first item plays out its wait, 4.2 s into it.
    ui.onWait = [&](int) {
        if (!ui.closing) {
            ui.playerPositionMs = 4200;
            ui.closing = true;
            controller->OnClosing();
        }
    };
    controller->OnListDoubleClicked(kVideoList);
    ui.RunUntilIdle();
    controller->FinishClosing();

    // The item is the one whose info the run asked for.
    ASSERT_EQ(ItemInfoIds().size(), 1u);
    const std::optional<RememberedRun> kept = LastRunStore(Folder()).Read();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->list, kVideoList);
    EXPECT_EQ(kept->itemId, ItemInfoIds().front());
    EXPECT_EQ(kept->itemId, BillboardItemId(kVideoBillboard, 7));
    EXPECT_EQ(kept->title, ui.ListGetCell(kVideoList, 7, VideoColumn::Title));
    EXPECT_EQ(kept->link, ui.ListGetCell(kVideoList, 7, VideoColumn::Link));
    EXPECT_EQ(kept->mode, kSingleLoop);
    EXPECT_EQ(kept->positionMs, 4200);
}

TEST_F(LastRunTest, OfferedOnceTheListsHaveLoadedAndContinueStartsTheRowInItsModeAtItsPosition) {
    ASSERT_EQ(LastRunStore(Folder()).Write(VideoRun(12, kSingleLoop, 1200)), 0);
    auto controller = Controller();
    controller->OnWindowCreated();

    ASSERT_EQ(ui.offers.size(), 1u);
    EXPECT_EQ(ui.offers[0].question,
              G("上次播放到《标题 ") + BillboardItemId(kVideoBillboard, 12) + G("》，继续？"));
    EXPECT_EQ(ui.offers[0].goOnLabel, G("继续"));
    // It never starts by itself.
    ui.RunUntilIdle();
    EXPECT_TRUE(ui.playerUrls.empty());
    EXPECT_TRUE(ItemInfoIds().empty());

    // The row is found by its id wherever it is now: the list is cut off before the run's wait.
    ui.onWait = [&](int) { ui.closing = true; };
    ui.AnswerOffer(true);
    ui.RunUntilIdle();
    const std::string id = BillboardItemId(kVideoBillboard, 12);
    EXPECT_EQ(ui.ListGetCurrentRow(kVideoList), 12);
    EXPECT_EQ(ui.comboSelection, kSingleLoop);
    EXPECT_EQ(ItemInfoIds(), std::vector<std::string>{id});
    ASSERT_EQ(ui.playerStarts.size(), 1u);
    EXPECT_EQ(ui.playerStarts[0], std::make_pair(VideoUrl(id), 1200));
    // What is left of the 3 s item, and the usual 300 ms.
    ASSERT_FALSE(ui.waits.empty());
    EXPECT_EQ(ui.waits.front(), 3000 + 300 - 1200);
    EXPECT_EQ(ui.shownPages.back(), TabPage::Videos);
    EXPECT_FALSE(FileThere());
}

TEST_F(LastRunTest, NotNowForgetsTheRunAndPlaysNothing) {
    ASSERT_EQ(LastRunStore(Folder()).Write(VideoRun(3, 0, 500)), 0);
    auto controller = Controller();
    controller->OnWindowCreated();
    ASSERT_EQ(ui.offers.size(), 1u);
    ui.AnswerOffer(false);
    ui.RunUntilIdle();
    EXPECT_FALSE(FileThere());
    EXPECT_TRUE(ui.playerUrls.empty());
    EXPECT_TRUE(ItemInfoIds().empty());
}

// The billboard no longer lists the item: the line says so and offers it alone, from its link.
TEST_F(LastRunTest, AnItemNoLongerListedIsOfferedAlone) {
    RememberedRun gone = VideoRun(12, kSingleLoop, 900);
    gone.itemId = "7399999999999999999";
    gone.link = "https://www.iesdouyin.com/share/video/" + gone.itemId + "/";
    ASSERT_EQ(LastRunStore(Folder()).Write(gone), 0);
    auto controller = Controller();
    controller->OnWindowCreated();
    ui.ListSetCurrentRow(kVideoList, 4);
    ui.AnswerOffer(true);
    ui.RunUntilIdle();

    ASSERT_EQ(ui.offers.size(), 1u);
    EXPECT_EQ(ui.offers[0].question, G("《") + gone.title + G("》已不在榜单里了，单独播放它？"));
    EXPECT_EQ(ui.offers[0].goOnLabel, G("播放"));
    EXPECT_TRUE(ItemInfoIds().empty());
    EXPECT_EQ(ui.ListGetCurrentRow(kVideoList), 4);

    ui.AnswerOffer(true);
    ui.RunUntilIdle();
    EXPECT_EQ(ItemInfoIds(), std::vector<std::string>{gone.itemId});
    ASSERT_EQ(ui.playerStarts.size(), 1u);
    EXPECT_EQ(ui.playerStarts[0], std::make_pair(VideoUrl(gone.itemId), 900));
    EXPECT_EQ(ui.labels[kNowPlayingLabel], G("正在播放 ") + gone.title);
    // One item alone: no run, no wait for a next one.
    EXPECT_TRUE(ui.waits.empty());
    EXPECT_EQ(ui.ListGetCurrentRow(kVideoList), 4);
}

struct QuietCase {
    const char* name;
    std::string bytes;
    bool setAside;
};

std::string RecordLine(const std::string& list) {
    return SealRecord(
        "trelvano last run 1",
        {list + "\t7200000004000000005\t0\t1000\ttitle\thttps://x/7200000004000000005"});
}

class QuietlyForgottenTest : public LastRunTest, public ::testing::WithParamInterface<QuietCase> {};

// A run whose list is gone, or did not come back at start, is forgotten without a word; a file
// that does not read back whole is set aside as the other state files are.
TEST_P(QuietlyForgottenTest, NothingIsOffered) {
    std::filesystem::create_directories(Folder());
    std::ofstream(FilePath(), std::ios::binary) << GetParam().bytes;
    auto controller = Controller();
    controller->OnWindowCreated();
    ui.RunUntilIdle();
    EXPECT_TRUE(ui.offers.empty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(FileThere());
    EXPECT_EQ(DamagedThere(), GetParam().setAside);
    EXPECT_TRUE(ui.playerUrls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Records, QuietlyForgottenTest,
    ::testing::Values(QuietCase{"ListNoLongerKnown", RecordLine("charts"), false},
                      QuietCase{"UserWorksNotListedAtStart", RecordLine("user-works"), false},
                      QuietCase{"Cut", RecordLine("videos").substr(0, 40), true},
                      QuietCase{"ChecksumOff",
                                [] {
                                    std::string bytes = RecordLine("videos");
                                    bytes[bytes.find("1000")] = '2';
                                    return bytes;
                                }(),
                                true},
                      QuietCase{"BadPosition",
                                SealRecord("trelvano last run 1",
                                           {"videos\t7200000004000000005\t0\t-5\tt\tl"}),
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

// Titles and links hold any bytes: tabs, line ends, percent signs, broken GBK.
TEST(LastRunStoreTest, AnyTitleAndLinkComeBackByteForByte) {
    TempFolder folder;
    const LastRunStore store(folder.path() + "/made/here");
    const RememberedRun run{
        kCustomList, "7300000000000000123", "a\tb\r\nc%41\x81\xff", "https://x/?a=1\tb", 1, 123456};
    ASSERT_EQ(store.Write(run), 0);
    EXPECT_EQ(store.Read(), run);
    store.Remove();
    EXPECT_EQ(store.Read(), std::nullopt);
}

}  // namespace
}  // namespace trelvano::testing
