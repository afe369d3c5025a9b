// The four billboard loads against the service double.
#include "features/billboard_loader.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

class BillboardLoaderTest : public FeatureTest {};

TEST_F(BillboardLoaderTest, LoadsFourBillboardsInOrderWithTheEngineDefaults) {
    LoadAllBillboards(ui, hosts);

    const auto requests = Double().Requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* types[] = {"1", "9", "4", "5"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target,
                  std::string("/aweme/v1/creator/data/billboard/?billboard_type=") + types[i]);
        EXPECT_TRUE(requests[i].body.empty());
    }
    // The request carries exactly the engine's default lines, and no cookie.
    std::vector<std::string> lines = requests[0].headerLines;
    std::erase_if(lines, [](const std::string& line) { return line.rfind("Host:", 0) == 0; });
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; "
                  "Trident/5.0)",
                  "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: identity",
                  "Accept-Language: zh-cn", "Cache-Control: no-cache"}));

    for (ListControl list : {ListControl::超级列表框4, ListControl::超级列表框5,
                             ListControl::超级列表框6, ListControl::超级列表框1}) {
        EXPECT_EQ(ui.ListRowCount(list), 50);
    }
}

TEST_F(BillboardLoaderTest, CellsFollowEachColumnMap) {
    LoadAllBillboards(ui, hosts);
    const auto& hot = ui.lists[ListControl::超级列表框4];
    EXPECT_EQ(hot[0], (std::vector<Text>{"1", G("夏天的第一场雨 #1"), "9800000",
                                         "https://www.iesdouyin.com/share/video/" +
                                             BillboardItemId(1, 0) + "/?region=CN",
                                         "3"}));
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框4, 1, 3), "");  // empty "extra_list"
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框4, 3, 3), "");  // no "extra_list"
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框4, 3, 1), G("猫咪的日常? #4"));  // emoji lost

    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框5, 49, 0), "50");
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框5, 1, 3),
              "https://www.iesdouyin.com/share/video/" + BillboardItemId(9, 1) + "/?region=CN");

    const auto& videos = ui.lists[ListControl::超级列表框6];
    EXPECT_EQ(videos[1], (std::vector<Text>{
                             "2", G("城市夜景延时摄影 #2"), "9787655",
                             "https://www.iesdouyin.com/share/video/" + BillboardItemId(4, 1) + "/",
                             G("厨房日记")}));
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框6, 2, 4), "");  // entry without "author"

    const auto& songs = ui.lists[ListControl::超级列表框1];
    EXPECT_EQ(songs[0],
              (std::vector<Text>{G("夏天的第一场雨 #1"), G("旅行的小鱼"), G("15秒"), "9800000",
                                 "https://www.iesdouyin.com/share/music/"
                                 "6900000000000000000"}));
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框1, 2, 2), G("秒"));  // no duration
}

TEST_F(BillboardLoaderTest, AppendsAfterRowsAlreadyThere) {
    ui.ListAppendRow(ListControl::超级列表框6);
    ui.ListSetCell(ListControl::超级列表框6, 0, 1, "kept");
    LoadBillboard(ui, hosts, Billboard::Videos);
    ASSERT_EQ(ui.ListRowCount(ListControl::超级列表框6), 51);
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框6, 0, 1), "kept");
    EXPECT_EQ(ui.ListGetCell(ListControl::超级列表框6, 1, 0), "1");
}

struct BadAnswer {
    const char* name;
    std::string body;
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const BadAnswer& c, std::ostream* out) {
    *out << c.name;
}

class BillboardBadAnswerTest : public FeatureTest, public ::testing::WithParamInterface<BadAnswer> {
  protected:
    void TearDown() override {
        Double().SetBillboard(1, BillboardJson(1, 50));
        FeatureTest::TearDown();
    }
};

TEST_P(BillboardBadAnswerTest, AddsNoRowsAndTheNextLoadsStillRun) {
    Double().SetBillboard(1, GetParam().body);
    LoadAllBillboards(ui, hosts);
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框4), 0);
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框5), 50);
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框1), 50);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BillboardBadAnswerTest,
    ::testing::Values(BadAnswer{"NotJson", "<html>502 Bad Gateway</html>"}, BadAnswer{"Empty", ""},
                      BadAnswer{"Truncated", BillboardJson(1, 50).substr(0, 700)},
                      BadAnswer{"NoBillboardData", "{\"status_code\":0,\"extra\":{}}"},
                      BadAnswer{"EmptyArray", "{\"billboard_data\":[]}"},
                      BadAnswer{"NotAnArray", "{\"billboard_data\":{\"0\":{\"title\":\"x\"}}}"},
                      BadAnswer{"TenMegabytesOfGarbage", std::string(10 * 1024 * 1024, 'x')},
                      BadAnswer{"ScriptIsNotRun",
                                "(function(){ billboard_data = [1,2,3]; return {}; })()"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace trelvano::testing
