// Playing one short share link and batch-adding many.
#include "features/lists/share_link_actions.h"

#include <gtest/gtest.h>

#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

class ShareLinkTest : public FeatureTest {
  protected:
    std::string ShortLink(const char* path) { return "https://" + hosts.shortLinkHost + path; }
    std::string Target(const char* itemId) {
        return std::string("https://www.iesdouyin.com/share/video/") + itemId +
               "/?region=CN&mid=6900000000000000001&u_code=0&did=1&with_sec_did=1";
    }
};

TEST_F(ShareLinkTest, PlaysTheItemBehindTheShortLink) {
    ui.edits[kShareLinkEdit] = ShortLink(kShortLinkThreeUrls);
    ui.labels[kNowPlayingLabel] = "before";
    PlayShareLink(ui, hosts);

    EXPECT_TRUE(ui.messages.empty());
    const auto requests = Double().Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The short link is asked once, without following its redirect, with the engine's lines.
    EXPECT_EQ(requests[0].target, kShortLinkThreeUrls);
    std::vector<std::string> lines = requests[0].headerLines;
    std::erase_if(lines, [](const std::string& line) { return line.rfind("Host:", 0) == 0; });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Accept: */*", "Referer: " + ShortLink(kShortLinkThreeUrls),
                         "Accept-Language: zh-cn",
                         "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"}));
    EXPECT_EQ(requests[1].target,
              std::string("/web/api/v2/aweme/iteminfo/?item_ids=") + kItemThreeUrls);

    const std::string base = Double().MediaBase() + "/media/video.mp4?mirror=";
    const Text urls = base + "1," + base + "2," + base + "3";
    EXPECT_EQ(ui.edits[kMediaUrlEdit], urls);
    EXPECT_EQ(ui.playerUrls, std::vector<Text>{urls});
    EXPECT_EQ(ui.labels[kLikesLabel], G("点赞数：1234"));
    EXPECT_EQ(ui.labels[kCommentsLabel], G("评论数：56"));
    EXPECT_EQ(ui.labels[kNowPlayingLabel], "before");
    EXPECT_EQ(ui.labels.count(kAuthorLabel), 0u);
    EXPECT_TRUE(ui.shownPages.empty());
}

TEST_F(ShareLinkTest, TextWithoutTheShortLinkHostIsRefusedWithoutARequest) {
    ui.edits[kShareLinkEdit] = "https://example.invalid/abc/";
    PlayShareLink(ui, hosts);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("视频分享链接有误")});
    EXPECT_TRUE(Double().Requests().empty());
    EXPECT_TRUE(ui.playerUrls.empty());
}

TEST_F(ShareLinkTest, HostWithoutSlashIsReportedAndStillResolved) {
    ui.edits[kShareLinkEdit] = G("看看这个 ") + hosts.shortLinkHost;
    PlayShareLink(ui, hosts);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("视频分享链接有误")});
    // The whole text is no URL the short-link request can reach; the item-info request follows
    // with no id, and the player gets the empty result.
    const auto itemInfo = Double().RequestsTo("/web/api/v2/aweme/iteminfo/");
    ASSERT_EQ(itemInfo.size(), 1u);
    EXPECT_EQ(itemInfo[0].target, "/web/api/v2/aweme/iteminfo/?item_ids=");
    EXPECT_EQ(ui.playerUrls, std::vector<Text>{""});
    EXPECT_EQ(ui.labels[kLikesLabel], G("点赞数："));
}

// A share text as the app copies it: words around the link. The whole text is the URL; nothing
// is cut out of it, so no redirect comes back and nothing plays.
TEST_F(ShareLinkTest, WordsAroundAValidShortLinkAreSentWithIt) {
    const Text pasted = G("3.89 复制打开抖音，看看【测试作者的作品】 ") +
                        ShortLink(kShortLinkThreeUrls) + G(" 复制此链接");
    ui.edits[kShareLinkEdit] = pasted;
    PlayShareLink(ui, hosts);

    EXPECT_TRUE(ui.messages.empty());
    // The short link alone was never asked for, so its item was never looked up.
    for (const auto& request : Double().Requests()) {
        EXPECT_NE(request.target, kShortLinkThreeUrls);
        EXPECT_NE(QueryValue(request.target, "item_ids"), kItemThreeUrls);
    }
    const auto itemInfo = Double().RequestsTo("/web/api/v2/aweme/iteminfo/");
    ASSERT_EQ(itemInfo.size(), 1u);
    EXPECT_EQ(itemInfo[0].target, "/web/api/v2/aweme/iteminfo/?item_ids=");
    EXPECT_EQ(ui.playerUrls, std::vector<Text>{""});
    EXPECT_EQ(ui.edits[kMediaUrlEdit], "");
}

TEST_F(ShareLinkTest, BatchAddAppendsNumberedRowsAfterExistingOnes) {
    for (int row = 0; row < 5; ++row) {
        ui.ListAppendRow(kCustomList);
    }
    ui.edits[kShareLinkEdit] = ShortLink(kShortLinkThreeUrls) + "\r\n" +
                               ShortLink(kShortLinkChinese) + "\r\n" + "not a link\r\n";
    BatchAddShareLinks(ui, hosts);

    EXPECT_EQ(ui.shownPages, std::vector<int>{4});
    EXPECT_EQ(ui.messages, std::vector<Text>{G("已全部添加")});
    const auto& rows = ui.lists[kCustomList];
    ASSERT_EQ(rows.size(), 8u);  // the final CR LF adds no row
    EXPECT_EQ(rows[5], (std::vector<Text>{"6", G("分享：一段测试视频"), Target(kItemThreeUrls)}));
    EXPECT_EQ(rows[6],
              (std::vector<Text>{"7", G("分享：夏日海边? vlog 中文"), Target(kItemChinese)}));
    EXPECT_EQ(rows[7], (std::vector<Text>{"8", "", ""}));
    // Batch add leaves what is under the player as it was.
    EXPECT_EQ(ui.labels.count(kLikesLabel), 0u);
}

TEST_F(ShareLinkTest, BatchAddKeepsAShortLinkThatDoesNotRedirect) {
    ui.edits[kShareLinkEdit] = ShortLink(kShortLinkNoRedirect);
    BatchAddShareLinks(ui, hosts);
    const auto& rows = ui.lists[kCustomList];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<Text>{"1", "", ""}));
    EXPECT_EQ(ui.messages, std::vector<Text>{G("已全部添加")});
}

TEST_F(ShareLinkTest, BatchAddOfAnEmptyBoxAddsOneEmptyRow) {
    BatchAddShareLinks(ui, hosts);
    EXPECT_EQ(ui.ListRowCount(kCustomList), 1);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("已全部添加")});
}

}  // namespace
}  // namespace trelvano::testing
