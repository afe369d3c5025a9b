// Playback runs: the first item, the three play modes, their waits and nesting.
#include "features/playback/playback_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

#include "features/lists/billboard_loader.h"
#include "features/lists/share_link_actions.h"
#include "features/lists/user_works_lister.h"
#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

// Plays lists through PlaybackRuns on an in-memory window and checks which rows are played, how
// long each wait lasts and what the window shows. A run plays the current row, then goes through
// up to three phases in a fixed order: single loop, random picks, and the rows below. The play
// mode is read from kPlayModeCombo as each phase is reached, not once at the start. Waits do not
// sleep: ui.waits records each length and then ui.onWait is called, which is where tests act as
// the user. The values below are positions in that combo box.
constexpr int kSequential = 0;
constexpr int kRandom = 1;
constexpr int kSingleLoop = 2;

std::string ItemId(int row) {
    // Seventeen fixed digits and two from the row make the nineteen the resolver looks for: row 3
    // ends in 13. Rows 0 to 89 keep that length.
    return "73100000000000000" + std::to_string(10 + row);
}

class PlaybackTest : public FeatureTest {
  protected:
    // A list of `rows` videos whose links carry ItemId(row) in `linkColumn`.
    void FillVideos(ListControl list, int rows, int linkColumn) {
        // Cells are addressed by row number from 0, so the list must be empty when this is called.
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
        // What was played is read from the lookups, because each video is looked up again just
        // before it plays, repeats included.
        for (const auto& request : Double().RequestsTo("/web/api/v2/aweme/iteminfo/")) {
            ids.push_back(QueryValue(request.target, "item_ids"));
        }
        return ids;
    }

    // Starts a run as a double-click does and runs the host's loop until every run has ended.
    void Play(ListControl list, const PlaybackBounds& bounds = {}) {
        // The runs object is made by the first call and kept, so bounds given to a later call in
        // the same test have no effect.
        if (!runs) {
            runs = std::make_unique<PlaybackRuns>(ui, hosts, bounds);
        }
        runs->Start(RunStart{.list = list});
        ui.RunUntilIdle();
        // Depth counts the runs still going, nested ones included, so it must be back at 0 here.
        EXPECT_EQ(runs->Depth(), 0);
    }

    // A member and not a local of Play, so that an onWait hook can start a second run while the
    // first one waits.
    std::unique_ptr<PlaybackRuns> runs;

    // Ends every phase after `waits` waits, so long phases can be checked at their start.
    void CloseAfterWaits(std::size_t waits) {
        // Takes the place of any hook set before. The current wait is already in ui.waits when the
        // hook runs, so CloseAfterWaits(1) closes during the first wait.
        ui.onWait = [this, waits](int) {
            if (ui.waits.size() >= waits) {
                ui.closing = true;
            }
        };
    }

    // The address the double's answer gives for the row's item, and so what the player should
    // receive.
    std::string Url(int row) { return Double().MediaBase() + "/media/video.mp4?id=" + ItemId(row); }
};

TEST_F(PlaybackTest, SequentialPlaysTheRowAndEveryRowBelow) {
    FillVideos(kVideoList, 10, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(kVideoList, 3);
    Play(kVideoList);

    // From row 3 of 10: the row itself and the six below it, seven plays in all.
    EXPECT_EQ(PlayedIds(), (std::vector<std::string>{ItemId(3), ItemId(4), ItemId(5), ItemId(6),
                                                     ItemId(7), ItemId(8), ItemId(9)}));
    EXPECT_EQ(ui.playerUrls.size(), 7u);
    EXPECT_EQ(ui.playerUrls.front(), Url(3));
    EXPECT_EQ(ui.waits, std::vector<int>(7, 3300));  // duration 3000 ms + 300 ms
    EXPECT_EQ(ui.labels[kNowPlayingLabel], G("正在播放 ") + "title 9");
    EXPECT_EQ(ui.edits[kMediaUrlEdit], Url(9));
    // The run moves the list's selection along with it, which is also how it knows where to go on.
    EXPECT_EQ(ui.ListGetCurrentRow(kVideoList), 9);
}

TEST_F(PlaybackTest, SequentialOnTheLastRowPlaysOnlyThatRow) {
    FillVideos(kUserWorksList, 4, 2);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(kUserWorksList, 3);
    Play(kUserWorksList);
    EXPECT_EQ(PlayedIds(), std::vector<std::string>{ItemId(3)});
}

TEST_F(PlaybackTest, EmptyFirstUrlEndsTheRunWithoutTouchingThePlayer) {
    ui.ListAppendRow(kRisingTopicsList);
    ui.ListSetCell(kRisingTopicsList, 0, 3, kItemWithoutList);
    ui.ListSetCell(kRisingTopicsList, 0, 1, "gone");
    ui.ListAppendRow(kRisingTopicsList);
    ui.ListSetCurrentRow(kRisingTopicsList, 0);
    ui.comboSelection = kSequential;
    Play(kRisingTopicsList);
    EXPECT_TRUE(ui.playerUrls.empty());
    EXPECT_TRUE(ui.waits.empty());
    // Counted instead of read with operator[], which would create the entry. A count of 0 shows
    // that the label was never written, not merely that it is empty.
    EXPECT_EQ(ui.labels.count(kNowPlayingLabel), 0u);
    EXPECT_EQ(ui.edits.count(kMediaUrlEdit), 0u);
    EXPECT_EQ(ui.labels[kLikesLabel], G("点赞数："));  // the resolver still reset them
}

TEST_F(PlaybackTest, SongsWaitTheirLengthPlusTwoThenPlusOneSeconds) {
    for (int row = 0; row < 3; ++row) {
        ui.ListAppendRow(kHotSongsList);
        ui.ListSetCell(kHotSongsList, row, 0, "song " + std::to_string(row));
        ui.ListSetCell(kHotSongsList, row, 4, std::string("music/") + kMusicId);
    }
    // The length is read from this text. The first song of a run gets two extra seconds and the
    // later ones get one: 15 + 2 = 17 s, then 15 + 1 = 16 s, then 0 + 1 = 1 s.
    ui.ListSetCell(kHotSongsList, 0, 2, G("15秒"));
    ui.ListSetCell(kHotSongsList, 1, 2, G("15秒"));
    ui.ListSetCell(kHotSongsList, 2, 2, G("秒"));  // unreadable length counts as 0
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(kHotSongsList, 0);
    Play(kHotSongsList);

    EXPECT_EQ(ui.waits, (std::vector<int>{17000, 16000, 1000}));
    EXPECT_EQ(ui.labels[kNowPlayingLabel], G("正在播放 ") + "song 2");
    EXPECT_EQ(ui.playerUrls.front(), Double().MediaBase() + "/media/song.mp3?id=" + kMusicId);
    EXPECT_TRUE(ui.labels.count(kLikesLabel) == 0);  // songs leave the counts alone
}

TEST_F(PlaybackTest, RowChosenDuringAWaitPlaysNext) {
    FillVideos(kVideoList, 8, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(kVideoList, 5);
    ui.onWait = [this](int) {
        // The second wait belongs to row 6. The number of plays was settled when the phase began,
        // but each next row is the one below the current selection, so choosing row 1 leads to row
        // 2.
        if (ui.waits.size() == 2) {
            ui.ListSetCurrentRow(kVideoList, 1);
        }
    };
    Play(kVideoList);
    // Two rows follow row 5; the second comes from below the row the user chose meanwhile.
    EXPECT_EQ(PlayedIds(), (std::vector<std::string>{ItemId(5), ItemId(6), ItemId(2)}));
}

TEST_F(PlaybackTest, SecondRunNestsInsideAWaitAndTheFirstGoesOnAfterIt) {
    FillVideos(kVideoList, 3, 3);
    FillVideos(kRisingTopicsList, 2, 3);
    ui.comboSelection = kSequential;
    ui.ListSetCurrentRow(kVideoList, 0);
    ui.ListSetCurrentRow(kRisingTopicsList, 0);
    // The hook is also called for the waits of the nested run, and without this flag each of them
    // would start yet another run.
    bool nested = false;
    ui.onWait = [&](int) {
        if (!nested) {
            nested = true;
            // The inner run plays to its end within this wait; only then does the outer one take
            // its next row.
            runs->Start(RunStart{.list = kRisingTopicsList});
        }
    };
    Play(kVideoList);
    // Both lists use the same ids row by row: 6/0, then 5/0 and 5/1 inside the wait, then 6/1, 6/2.
    EXPECT_EQ(PlayedIds(),
              (std::vector<std::string>{ItemId(0), ItemId(0), ItemId(1), ItemId(1), ItemId(2)}));
    EXPECT_EQ(ui.ListGetCurrentRow(kRisingTopicsList), 1);
    EXPECT_EQ(ui.ListGetCurrentRow(kVideoList), 2);
}

TEST_F(PlaybackTest, ClosingTheWindowEndsARunAtItsNextStep) {
    FillVideos(kVideoList, 10, 3);
    ui.comboSelection = kSingleLoop;
    ui.ListSetCurrentRow(kVideoList, 0);
    // The loop would go on repeating, so the window closes during the first wait and no second
    // wait may follow.
    CloseAfterWaits(1);
    Play(kVideoList);
    EXPECT_EQ(ui.waits.size(), 1u);
}

// A run never starts again from the top of its list: once the row a phase would play next is
// not there, the phase ends, and the player, kNowPlayingLabel and kMediaUrlEdit keep the last item.
struct NoWrapCase {
    const char* name;
    int mode;
    // Handed out from the front, one for each random pick.
    std::deque<int> randomAnswers;
    // What the user (or a Refresh) does during the second wait of a run from row 0 of 10 rows.
    std::function<void(InMemoryUiHost&)> duringSecondWait;
    // Must not be empty, because the test takes its last entry as the item that stays on show.
    std::vector<int> playedRows;
};
// GoogleTest finds this by its name and prints the case name in messages instead of the raw bytes
// of the struct.
void PrintTo(const NoWrapCase& c, std::ostream* out) {
    *out << c.name;
}

// What a Refresh does to the list a run plays.
void EmptyAndRefill(InMemoryUiHost& ui) {
    // The row count is ten again afterwards, but the new cells are empty, so a run that looked at
    // the count alone would take the list for unchanged.
    ui.ListDeleteAllRows(kVideoList);
    for (int row = 0; row < 10; ++row) {
        ui.ListAppendRow(kVideoList);
    }
}

class NoWrapTest : public PlaybackTest, public ::testing::WithParamInterface<NoWrapCase> {};

TEST_P(NoWrapTest, TheRunEndsInsteadOfStartingAgainFromTheTop) {
    FillVideos(kVideoList, 10, VideoColumn::Link);
    ui.ListSetCurrentRow(kVideoList, 0);
    ui.comboSelection = GetParam().mode;
    ui.randomAnswers = GetParam().randomAnswers;
    ui.onWait = [this](int) {
        // By the second wait the run has left its first item and is inside the phase under test,
        // so the change reaches it midway.
        if (ui.waits.size() == 2) {
            GetParam().duringSecondWait(ui);
        }
        if (ui.waits.size() > 40) {
            ui.closing = true;  // bounds the test should the run go on
        }
    };
    Play(kVideoList);

    std::vector<std::string> expected;
    for (int row : GetParam().playedRows) {
        expected.push_back(ItemId(row));
    }
    // Comparing the whole sequence catches both a jump back to the top and a row played too often.
    EXPECT_EQ(PlayedIds(), expected);
    const int last = GetParam().playedRows.back();
    EXPECT_EQ(ui.playerUrls.back(), Url(last));
    EXPECT_EQ(ui.labels[kNowPlayingLabel], G("正在播放 ") + "title " + std::to_string(last));
    EXPECT_EQ(ui.edits[kMediaUrlEdit], Url(last));
}

// In every case row 0 plays first and the list changes during the next item's wait. With the
// selection cleared to -1, simply adding one would give row 0, the top of the list, so the run has
// to end instead. With row 9 picked there is nothing below. In the random case the answer 3 is
// played, and then the emptied list has no row left to pick.
INSTANTIATE_TEST_SUITE_P(
    Runs, NoWrapTest,
    ::testing::Values(
        // Seven rows were still to come when the user picked row 8: only row 9 is left.
        NoWrapCase{"RowNearTheEndPicked",
                   kSequential,
                   {},
                   [](InMemoryUiHost& ui) { ui.ListSetCurrentRow(kVideoList, 8); },
                   {0, 1, 9}},
        NoWrapCase{"LastRowPicked",
                   kSequential,
                   {},
                   [](InMemoryUiHost& ui) { ui.ListSetCurrentRow(kVideoList, 9); },
                   {0, 1}},
        NoWrapCase{"SelectionCleared",
                   kSequential,
                   {},
                   [](InMemoryUiHost& ui) { ui.ListSetCurrentRow(kVideoList, -1); },
                   {0, 1}},
        NoWrapCase{"ListEmptiedAndRefilled", kSequential, {}, EmptyAndRefill, {0, 1}},
        NoWrapCase{
            "SingleLoopWhoseListWasEmptiedAndRefilled", kSingleLoop, {}, EmptyAndRefill, {0, 0}},
        NoWrapCase{"RandomPicksFromAnEmptiedList",
                   kRandom,
                   {3},
                   [](InMemoryUiHost& ui) { ui.ListDeleteAllRows(kVideoList); },
                   {0, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// The mode phases after their bounds (3 here, on lists of 6 rows): what the mode in kPlayModeCombo
// says when each phase is tested, and the rows that follow.
struct PhaseCase {
    const char* name;
    ListControl list;
    // The lists keep their links in different columns, so each case names its own.
    int linkColumn;
    int mode;
    int startRow;
    // Must hold exactly as many answers as the case makes random picks, since the test checks that
    // none is left over and counts the calls.
    std::deque<int> randomAnswers;
    // After this many waits kPlayModeCombo changes to `newMode`; 0 for never.
    std::size_t changeAfterWaits;
    int newMode;
    std::vector<int> playedRows;
};
void PrintTo(const PhaseCase& c, std::ostream* out) {
    *out << c.name;
}

class PhaseTest : public PlaybackTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(PhaseTest, PlaysTheRowsThePhasesLeadTo) {
    const PhaseCase& c = GetParam();
    constexpr int kRows = 6;
    FillVideos(c.list, kRows, c.linkColumn);
    ui.comboSelection = c.mode;
    ui.ListSetCurrentRow(c.list, c.startRow);
    ui.randomAnswers = c.randomAnswers;
    ui.onWait = [&](int) {
        // The count is at least 1 whenever the hook runs, so a value of 0 never matches and the
        // mode stays as it was.
        if (ui.waits.size() == c.changeAfterWaits) {
            ui.comboSelection = c.newMode;
        }
        if (ui.waits.size() > 40) {
            ui.closing = true;  // bounds the test should the bounds not hold
        }
    };
    // Small bounds let each phase run out within a few waits, so the step from one phase to the
    // next can be seen.
    Play(c.list, PlaybackBounds{.singleLoopRepeats = 3, .randomPicks = 3});

    std::vector<std::string> expected;
    for (int row : c.playedRows) {
        expected.push_back(ItemId(row));
    }
    EXPECT_EQ(PlayedIds(), expected);
    EXPECT_TRUE(ui.randomAnswers.empty()) << "every random answer was used";
    // Picks stay within the rows: 0 to the last row.
    EXPECT_EQ(ui.randomCalls,
              (std::vector<std::pair<int, int>>(c.randomAnswers.size(), {0, kRows - 1})));
}

// The first play does not count against a bound: a single loop from row 2 plays it once and then
// three times more. Whatever the mode, the rows below the last one played follow at the end, so
// the picks 4, 0, 2 lead on to 3, 4, 5. On the hot topics list the single loop takes random rows
// instead of repeating one. A loop changed to random midway first finishes its repeats, then makes
// its three picks, and then goes on below the last of them.
INSTANTIATE_TEST_SUITE_P(
    Bounds, PhaseTest,
    ::testing::Values(
        PhaseCase{"RandomThenTheRowsBelowTheLastPick",
                  kCustomList,
                  CustomColumn::Link,
                  kRandom,
                  1,
                  {4, 0, 2},
                  0,
                  0,
                  {1, 4, 0, 2, 3, 4, 5}},
        PhaseCase{"SingleLoopThenTheRowsBelow",
                  kVideoList,
                  VideoColumn::Link,
                  kSingleLoop,
                  2,
                  {},
                  0,
                  0,
                  {2, 2, 2, 2, 3, 4, 5}},
        PhaseCase{"HotTopicsSingleLoopRepeatsRandomRows",
                  kHotTopicsList,
                  TopicColumn::Link,
                  kSingleLoop,
                  0,
                  {5, 1, 3},
                  0,
                  0,
                  {0, 5, 1, 3, 4, 5}},
        PhaseCase{"SingleLoopChangedToSequentialStillRunsToItsBound",
                  kRisingTopicsList,
                  TopicColumn::Link,
                  kSingleLoop,
                  1,
                  {},
                  2,
                  kSequential,
                  {1, 1, 1, 1, 2, 3, 4, 5}},
        PhaseCase{"SingleLoopChangedToRandomGoesOnWithRandomPicks",
                  kVideoList,
                  VideoColumn::Link,
                  kSingleLoop,
                  4,
                  {0, 5, 1},
                  2,
                  kRandom,
                  {4, 4, 4, 4, 0, 5, 1, 2, 3, 4, 5}},
        // The loop was tested before the random phase began: changing to it now is too late.
        PhaseCase{"RandomChangedToSingleLoopStillRunsToItsBound",
                  kUserWorksList,
                  WorksColumn::Link,
                  kRandom,
                  0,
                  {3, 3, 2},
                  2,
                  kSingleLoop,
                  {0, 3, 3, 2, 3, 4, 5}},
        PhaseCase{"ModeChangedDuringTheFirstWaitDecidesTheNextPhase",
                  kVideoList,
                  VideoColumn::Link,
                  kSequential,
                  0,
                  {},
                  1,
                  kSingleLoop,
                  {0, 0, 0, 0, 1, 2, 3, 4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each list plays what its rows say: one row of each of the six lists, filled as the program
// fills them, played against the double.
struct ListCase {
    const char* name;
    ListControl list;
    // Fills the list with the program's own loader, so the test also covers the agreement between
    // the columns a loader writes and those playback reads.
    std::function<void(InMemoryUiHost&, const ServiceHosts&)> fill;
    const char* endpoint;
    // Name of the query parameter that carries the id; songs use another one than videos.
    const char* idKey;
    std::string id;
    // Kept as UTF-8 and turned into GBK only for the comparison with the label.
    const char* titleUtf8;
};
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class ListBehaviourTest : public PlaybackTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListBehaviourTest, PlaysTheRowThroughItsEndpointAndShowsItsTitle) {
    const ListCase& c = GetParam();
    c.fill(ui, hosts);
    // An empty list would make the checks below fail for a reason that has nothing to do with
    // playback.
    ASSERT_GT(ui.ListRowCount(c.list), 0);
    // Loading the list made requests of its own. They are dropped here so that the single request
    // expected below is the one from playing.
    Double().ClearRequests();
    ui.ListSetCurrentRow(c.list, 0);
    ui.onWait = [this](int) { ui.closing = true; };  // one item is enough
    Play(c.list);

    const auto requests = Double().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path(), c.endpoint);
    EXPECT_EQ(QueryValue(requests[0].target, c.idKey), c.id);
    EXPECT_EQ(ui.labels[kNowPlayingLabel], G("正在播放 ") + G(c.titleUtf8));
    ASSERT_EQ(ui.playerUrls.size(), 1u);
    // Only the presence of a URL is checked, because its form differs between the lists and other
    // tests compare it exactly.
    EXPECT_FALSE(ui.playerUrls[0].empty());
}

// Shared by the five lists that hold videos; the hot songs list alone goes to the music endpoint.
const char* const kItemInfo = "/web/api/v2/aweme/iteminfo/";

// The id and title of each case are those of row 0, the only row the test plays. The billboard
// lists are loaded straight from the service, while the custom list and the user's works start
// from a link typed into kShareLinkEdit.
INSTANTIATE_TEST_SUITE_P(
    SixLists, ListBehaviourTest,
    ::testing::Values(ListCase{"VideoBillboard", kVideoList,
                               [](InMemoryUiHost& ui, const ServiceHosts& h) {
                                   LoadBillboard(ui, h, Billboard::Videos);
                               },
                               kItemInfo, "item_ids", BillboardItemId(4, 0), "夏天的第一场雨 #1"},
                      ListCase{"HotTopics", kHotTopicsList,
                               [](InMemoryUiHost& ui, const ServiceHosts& h) {
                                   LoadBillboard(ui, h, Billboard::HotTopics);
                               },
                               kItemInfo, "item_ids", BillboardItemId(1, 0), "夏天的第一场雨 #1"},
                      ListCase{"RisingTopics", kRisingTopicsList,
                               [](InMemoryUiHost& ui, const ServiceHosts& h) {
                                   LoadBillboard(ui, h, Billboard::RisingTopics);
                               },
                               kItemInfo, "item_ids", BillboardItemId(9, 0), "夏天的第一场雨 #1"},
                      ListCase{"HotSongs", kHotSongsList,
                               [](InMemoryUiHost& ui, const ServiceHosts& h) {
                                   LoadBillboard(ui, h, Billboard::HotSongs);
                               },
                               "/web/api/v2/music/info/", "music_id", "6900000000000000000",
                               "夏天的第一场雨 #1"},
                      ListCase{"CustomList", kCustomList,
                               [](InMemoryUiHost& ui, const ServiceHosts& h) {
                                   // A short link goes in, yet the id expected below is that of
                                   // the video behind it, so adding the link has to follow it
                                   // first. The expected title is the description of that same
                                   // item with a prefix in front.
                                   ui.edits[kShareLinkEdit] =
                                       "https://" + h.shortLinkHost + kShortLinkThreeUrls;
                                   BatchAddShareLinks(ui, h);
                               },
                               kItemInfo, "item_ids", kItemThreeUrls, "分享：一段测试视频"},
                      ListCase{"UserWorks", kUserWorksList,
                               [](InMemoryUiHost& ui, const ServiceHosts& h) {
                                   // A profile link, from which the lister fetches the works; the
                                   // first of them is the one played.
                                   ui.edits[kShareLinkEdit] =
                                       std::string("https://www.douyin.com/user/") + kUser47;
                                   ListUserWorks(ui, h);
                               },
                               kItemInfo, "item_ids", WorkId(0), "夏天的第一场雨 #1"}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace trelvano::testing
