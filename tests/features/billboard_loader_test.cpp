// The four billboard loads against the service double.
#include "features/lists/billboard_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "features/lists/billboard_load_failure.h"
#include "features/ui/window_roles.h"
#include "http/winhttp_failure.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

// Runs the four loads against a local HTTP double and checks both ends: the requests the double
// recorded, and the rows and placeholder notes that reached `ui`. Data goes from a canned answer
// per billboard type through the loader into the list for that type, or ends as a failure note
// when the answer cannot be used. A swapped answer outlasts the load that reads it, so tests that
// call SetBillboard put the 50-row one back. The LoadFailureNote cases need no server, as they
// hand status text straight to the function.
class BillboardLoaderTest : public FeatureTest {};

TEST_F(BillboardLoaderTest, LoadsFourBillboardsInOrderWithTheEngineDefaults) {
    LoadAllBillboards(ui, hosts);

    const auto requests = Double().Requests();
    // A wrong count has to stop the test here, because the loop indexes the four-entry `types`
    // array and requests[0] is read after it.
    ASSERT_EQ(requests.size(), 4u);
    // The order is hot topics, rising topics, videos, hot songs, the same as the lists checked at
    // the end.
    const char* types[] = {"1", "9", "4", "5"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target,
                  std::string("/aweme/v1/creator/data/billboard/?billboard_type=") + types[i]);
        EXPECT_TRUE(requests[i].body.empty());
    }
    // The request carries exactly the engine's default lines, and no cookie.
    std::vector<std::string> lines = requests[0].headerLines;
    // The Host line carries the double's own address, which is no fixed default, so it is dropped.
    // The other lines must match in order as well as in content.
    std::erase_if(lines, [](const std::string& line) { return line.rfind("Host:", 0) == 0; });
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; "
                  "Trident/5.0)",
                  "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: identity",
                  "Accept-Language: zh-cn", "Cache-Control: no-cache"}));

    for (ListControl list : {kHotTopicsList, kRisingTopicsList, kVideoList, kHotSongsList}) {
        EXPECT_EQ(ui.ListRowCount(list), 50);
    }
}

TEST_F(BillboardLoaderTest, CellsFollowEachColumnMap) {
    LoadAllBillboards(ui, hosts);
    const auto& hot = ui.lists[kHotTopicsList];
    // The link is built from the entry's "extra_list", which is why the rows below with an empty
    // or absent one show an empty cell and not a link without an id.
    EXPECT_EQ(hot[0], (std::vector<Text>{"1", G("夏天的第一场雨 #1"), "9800000",
                                         "https://www.iesdouyin.com/share/video/" +
                                             BillboardItemId(1, 0) + "/?region=CN",
                                         "3"}));
    EXPECT_EQ(ui.ListGetCell(kHotTopicsList, 1, 3), "");                   // empty "extra_list"
    EXPECT_EQ(ui.ListGetCell(kHotTopicsList, 3, 3), "");                   // no "extra_list"
    EXPECT_EQ(ui.ListGetCell(kHotTopicsList, 3, 1), G("猫咪的日常? #4"));  // emoji lost

    EXPECT_EQ(ui.ListGetCell(kRisingTopicsList, 49, 0), "50");
    EXPECT_EQ(ui.ListGetCell(kRisingTopicsList, 1, 3),
              "https://www.iesdouyin.com/share/video/" + BillboardItemId(9, 1) + "/?region=CN");

    const auto& videos = ui.lists[kVideoList];
    // Video links end at the slash after the id, with no region query, and the last cell is the
    // author's name.
    EXPECT_EQ(videos[1], (std::vector<Text>{
                             "2", G("城市夜景延时摄影 #2"), "9787655",
                             "https://www.iesdouyin.com/share/video/" + BillboardItemId(4, 1) + "/",
                             G("厨房日记")}));
    EXPECT_EQ(ui.ListGetCell(kVideoList, 2, 4), "");  // entry without "author"

    const auto& songs = ui.lists[kHotSongsList];
    // Songs have no rank column, so the title is cell 0. The seconds unit is appended even when
    // the entry has no duration, which leaves the bare unit in row 2.
    EXPECT_EQ(songs[0],
              (std::vector<Text>{G("夏天的第一场雨 #1"), G("旅行的小鱼"), G("15秒"), "9800000",
                                 "https://www.iesdouyin.com/share/music/"
                                 "6900000000000000000"}));
    EXPECT_EQ(ui.ListGetCell(kHotSongsList, 2, 2), G("秒"));  // no duration
}

TEST_F(BillboardLoaderTest, AppendsAfterRowsAlreadyThere) {
    ui.ListAppendRow(kVideoList);
    ui.ListSetCell(kVideoList, 0, 1, "kept");
    LoadBillboard(ui, hosts, Billboard::Videos);
    ASSERT_EQ(ui.ListRowCount(kVideoList), 51);
    EXPECT_EQ(ui.ListGetCell(kVideoList, 0, 1), "kept");
    // Ranks count the answer's entries, not the list's rows: the first loaded entry sits in row 1
    // and still shows "1".
    EXPECT_EQ(ui.ListGetCell(kVideoList, 1, 0), "1");
}

// A big billboard reaches the window in several steps; its rows still follow the answer's order,
// after the rows already there, with nothing lost or doubled between steps.
TEST_F(BillboardLoaderTest, ABigBillboardKeepsTheAnswersOrderAcrossSteps) {
    Double().SetBillboard(4, BillboardJson(4, 2500));
    ui.ListAppendRow(kVideoList);
    ui.ListSetCell(kVideoList, 0, 1, "kept");
    int steps = 0;
    // The hook counts the batches bound for the video list; the check below fails if all 2500 rows
    // arrive in one.
    ui.beforeRowsLand = [&](ListControl list) { steps += list == kVideoList ? 1 : 0; };
    LoadBillboard(ui, hosts, Billboard::Videos);
    // Put back before the first ASSERT, since a failed ASSERT leaves the test at once and would
    // skip this line.
    Double().SetBillboard(4, BillboardJson(4, 50));

    EXPECT_GT(steps, 1);
    ASSERT_EQ(ui.ListRowCount(kVideoList), 2501);
    EXPECT_EQ(ui.ListGetCell(kVideoList, 0, 1), "kept");
    for (int row = 1; row <= 2500; ++row) {
        // The kept row takes index 0, so row n holds entry n and shows rank n. ASSERT stops at the
        // first wrong row instead of reporting up to 2500 of them.
        ASSERT_EQ(ui.ListGetCell(kVideoList, row, 0), std::to_string(row)) << "row " << row;
    }
    // Item ids count from 0, so the entry in row 2500 has index 2499.
    EXPECT_EQ(ui.ListGetCell(kVideoList, 2500, 3),
              "https://www.iesdouyin.com/share/video/" + BillboardItemId(4, 2499) + "/");
}

// What the hot-topics list shows after its load failed for `reason` (UTF-8).
Text FailureNote(const std::string& reason) {
    // The sentence is joined in UTF-8 first and converted by G as a whole, so `reason` must not
    // have been converted already.
    return G(("加载失败：" + reason + "，双击“刷新”重试").c_str());
}

// `name` becomes part of the test's name, so it must be unique in the suite and made of letters
// and digits.
struct BadAnswer {
    const char* name;
    std::string body;
    // The reason the empty list gives; nullptr when the answer is no failure.
    const char* reason = "无法识别服务器的回答";
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const BadAnswer& c, std::ostream* out) {
    *out << c.name;
}

class BillboardBadAnswerTest : public FeatureTest, public ::testing::WithParamInterface<BadAnswer> {
  protected:
    // Done in TearDown so that the normal answer returns even when a case fails, and before the
    // base class takes its own part down.
    void TearDown() override {
        Double().SetBillboard(1, BillboardJson(1, 50));
        FeatureTest::TearDown();
    }
};

TEST_P(BillboardBadAnswerTest, AddsNoRowsAndTheNextLoadsStillRun) {
    Double().SetBillboard(1, GetParam().body);
    LoadAllBillboards(ui, hosts);
    EXPECT_EQ(ui.ListRowCount(kHotTopicsList), 0);
    EXPECT_EQ(ui.ListRowCount(kRisingTopicsList), 50);
    EXPECT_EQ(ui.ListRowCount(kHotSongsList), 50);
    // `contains` is used because operator[] would insert an empty note for the list and upset the
    // size check at the end.
    if (GetParam().reason == nullptr) {
        EXPECT_FALSE(ui.placeholders.contains(kHotTopicsList));
    } else {
        EXPECT_EQ(ui.placeholders[kHotTopicsList], FailureNote(GetParam().reason));
    }
    // The loads that brought their rows say nothing.
    EXPECT_EQ(ui.placeholders.size(), GetParam().reason == nullptr ? 0u : 1u);
}

// EmptyArray is the one case without a note: a well-formed answer with no entries is a success
// with zero rows. ScriptIsNotRun would set billboard_data if it were evaluated as script, so it
// must fail as text that is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Answers, BillboardBadAnswerTest,
    ::testing::Values(BadAnswer{"NotJson", "<html>502 Bad Gateway</html>"}, BadAnswer{"Empty", ""},
                      BadAnswer{"Truncated", BillboardJson(1, 50).substr(0, 700)},
                      BadAnswer{"NoBillboardData", "{\"status_code\":0,\"extra\":{}}"},
                      BadAnswer{"EmptyArray", "{\"billboard_data\":[]}", nullptr},
                      BadAnswer{"NotAnArray", "{\"billboard_data\":{\"0\":{\"title\":\"x\"}}}"},
                      BadAnswer{"TenMegabytesOfGarbage", std::string(10 * 1024 * 1024, 'x')},
                      BadAnswer{"ScriptIsNotRun",
                                "(function(){ billboard_data = [1,2,3]; return {}; })()"}),
    [](const auto& info) { return info.param.name; });

// `statusText` is either a WinHTTP failure text or an HTTP status such as "404 Not Found";
// together with the certificate flag it is all LoadFailureNote gets to choose the reason from.
struct FailureCase {
    const char* name;
    Text statusText;
    bool certificateRefused;
    const char* reason;
};
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadFailureNoteTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailureNoteTest, NamesTheReasonInAFewWords) {
    EXPECT_EQ(LoadFailureNote({GetParam().statusText, GetParam().certificateRefused}),
              FailureNote(GetParam().reason));
}

// NoConnection and CertificateRefused share the same status text, so the flag alone decides
// between them. An empty text counts as no connection. Of an error status only the number is kept:
// "404 Not Found" ends as 404. "200 OK" means that an answer came but could not be read as a
// billboard.
INSTANTIATE_TEST_SUITE_P(
    Reasons, LoadFailureNoteTest,
    ::testing::Values(FailureCase{"NoConnection", WinHttpFailureText(WinHttpFailure::Send), false,
                                  "无法连接到服务器"},
                      FailureCase{"CertificateRefused", WinHttpFailureText(WinHttpFailure::Send),
                                  true, "服务器证书未通过验证"},
                      FailureCase{"NoAnswer", WinHttpFailureText(WinHttpFailure::Receive), false,
                                  "服务器没有回应"},
                      FailureCase{"UrlNotSplit", WinHttpFailureText(WinHttpFailure::UrlSplit),
                                  false, "请求未能完成"},
                      FailureCase{"NothingStored", "", false, "无法连接到服务器"},
                      FailureCase{"NotFound", "404 Not Found", false, "服务器返回错误 404"},
                      FailureCase{"Moved", "301 Moved Permanently", false, "服务器返回错误 301"},
                      FailureCase{"OkButNotABillboard", "200 OK", false, "无法识别服务器的回答"}),
    [](const auto& info) { return std::string(info.param.name); });

// The note stays until rows arrive; a later load that brings them takes it away.
TEST_F(BillboardLoaderTest, AFailureNoteGoesWhenALaterLoadBringsRows) {
    TestServer closed;  // started and stopped, so nothing listens on its port any more
    ASSERT_TRUE(closed.Start());
    ServiceHosts unreachable = hosts;
    // The port is taken while the server still runs; after Stop the address points at a port that
    // refuses the load.
    unreachable.creatorHost = "127.0.0.1:" + std::to_string(closed.port());
    closed.Stop();
    LoadBillboard(ui, unreachable, Billboard::Videos);
    EXPECT_EQ(ui.placeholders[kVideoList], FailureNote("无法连接到服务器"));
    EXPECT_EQ(ui.ListRowCount(kVideoList), 0);

    // The same `ui` is used again, so this load starts with the note of the failed one still in
    // place.
    LoadBillboard(ui, hosts, Billboard::Videos);
    EXPECT_EQ(ui.ListRowCount(kVideoList), 50);
    EXPECT_FALSE(ui.placeholders.contains(kVideoList));
}

// A server that holds the load with a byte now and then: a Refresh (a newer load) ends the
// request itself, not only the rows it would have added.
TEST_F(BillboardLoaderTest, NewerLoadEndsARequestASlowServerHolds) {
    TestResponse trickle;
    // At one byte per 100 ms the body would need about 100 seconds, so a load that ends within the
    // 2-second limit below was cut off and did not simply finish.
    trickle.body = std::string(1000, ' ');
    trickle.trickleEvery = std::chrono::milliseconds(100);
    Double().Override("/aweme/v1/creator/data/billboard/?billboard_type=1", trickle);
    LoadGenerations loads;
    LoadGenerations::Ticket ticket = loads.Begin(ui);
    // LoadBillboard blocks until its request ends, so it needs its own thread. The thread uses
    // this test's locals by reference and must be joined before they go.
    std::thread load([&] { LoadBillboard(ui, hosts, Billboard::HotTopics, ticket); });
    // Waiting until the double has the request makes sure that the next Begin interrupts one under
    // way, not a load that has yet to start.
    ASSERT_TRUE(Double().server().WaitForRequests(1, std::chrono::seconds(10)));
    const auto refreshed = std::chrono::steady_clock::now();
    // The new ticket is not kept: beginning a newer load is enough to make the first one stale.
    loads.Begin(ui);
    load.join();
    EXPECT_LT(std::chrono::steady_clock::now() - refreshed, std::chrono::seconds(2));
    EXPECT_EQ(ui.ListRowCount(ListControl::HotTopics), 0);
    // A superseded load has not failed, so it must leave no note either; the list now belongs to
    // the newer load.
    EXPECT_FALSE(ui.placeholders.contains(ListControl::HotTopics));
}

}  // namespace
}  // namespace trelvano::testing
