// Resolving video and music links through the item-info and music-info endpoints.
#include "features/playback/media_resolver.h"

#include <gtest/gtest.h>

#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

// Checks the resolver against a service double: a link or a bare identifier goes in, a request
// goes out, and what comes back is compared as GBK text. ResolveVideo only returns an ItemInfo,
// and ShowResolvedVideo then writes the labels from it, so a test calls both before it reads
// ui.labels. ResolveMusic returns just a URL. The requests the double recorded show the exact
// targets sent.
class MediaResolverTest : public FeatureTest {};

TEST_F(MediaResolverTest, VideoGivesTheWholeUrlListAndTheItemsFiguresAndLabels) {
    const ItemInfo info =
        ResolveVideo(hosts, std::string("https://www.iesdouyin.com/share/video/") + kItemThreeUrls +
                                "/?region=CN");
    EXPECT_TRUE(ui.labels.empty());  // the resolve itself touches no window
    ShowResolvedVideo(ui, info);
    const std::string base = Double().MediaBase() + "/media/video.mp4?mirror=";
    // The three mirrors come back as one comma-joined string in the service's order, not as the
    // first URL alone.
    EXPECT_EQ(info.playUrls, base + "1," + base + "2," + base + "3");
    EXPECT_EQ(info.durationMs, 10000);
    EXPECT_EQ(info.diggCount, "1234");
    EXPECT_EQ(info.commentCount, "56");
    EXPECT_EQ(info.description, G("一段测试视频"));
    EXPECT_EQ(ui.labels[kLikesLabel], G("点赞数：1234"));
    EXPECT_EQ(ui.labels[kCommentsLabel], G("评论数：56"));
    EXPECT_EQ(ui.labels[kAuthorLabel], G("作者：测试作者"));

    const auto requests = Double().Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string target =
        std::string("/web/api/v2/aweme/iteminfo/?item_ids=") + kItemThreeUrls;
    EXPECT_EQ(requests[0].target, target);
    std::vector<std::string> lines = requests[0].headerLines;
    // The engine's process-wide cookie store may hold the double's cookie from an earlier test
    // of this process; what the store sends is tested with the engine.
    std::erase_if(lines, [](const std::string& line) {
        // With Host and Cookie gone, the vector comparison below fixes the other four headers and
        // also their order.
        return line.rfind("Host:", 0) == 0 || line.rfind("Cookie:", 0) == 0;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Accept: */*", "Referer: https://" + hosts.webApiHost + target,
                         "Accept-Language: zh-cn",
                         "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"}));
}

TEST_F(MediaResolverTest, ChineseAndEmojiArriveAsGbk) {
    const ItemInfo info = ResolveVideo(hosts, kItemChinese);
    ShowResolvedVideo(ui, info);
    // GBK has no code for the emoji, so a single question mark stands in its place while the
    // Chinese around it survives.
    EXPECT_EQ(info.description, G("夏日海边? vlog 中文"));
    EXPECT_EQ(info.author, G("海边的风"));
    EXPECT_EQ(ui.labels[kAuthorLabel], G("作者：海边的风"));
    EXPECT_EQ(info.durationMs, 5000);
}

TEST_F(MediaResolverTest, AnswerWithoutItemsEmptiesEverything) {
    // Old texts are put in first, so the test shows that an answer without items overwrites the
    // labels instead of leaving the last video's figures on show.
    ui.labels[kLikesLabel] = "old";
    ui.labels[kAuthorLabel] = "old";
    const ItemInfo info = ResolveVideo(hosts, kItemWithoutList);
    ShowResolvedVideo(ui, info);
    EXPECT_EQ(info.playUrls, "");
    EXPECT_EQ(info.durationMs, 0);
    EXPECT_EQ(info.diggCount, "");
    EXPECT_EQ(info.commentCount, "");
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(ui.labels[kLikesLabel], G("点赞数："));
    EXPECT_EQ(ui.labels[kCommentsLabel], G("评论数："));
    EXPECT_EQ(ui.labels[kAuthorLabel], G("作者："));
}

TEST_F(MediaResolverTest, IdentifierIsTheFirstNineteenDigits) {
    // 12345 is too short and is passed over. The next run has twenty digits and is cut after
    // nineteen, so its closing 9 is dropped and the id ends in 1. The later nineteen-digit number
    // is not looked at.
    ResolveVideo(hosts, "v=12345 then 73000000000000000019 and 7300000000000000002");
    ResolveVideo(hosts, "no digits here");
    const auto requests = Double().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/web/api/v2/aweme/iteminfo/?item_ids=7300000000000000001");
    // Without an identifier the request still goes out, with the id missing.
    EXPECT_EQ(requests[1].target, "/web/api/v2/aweme/iteminfo/?item_ids=");
}

TEST_F(MediaResolverTest, MusicGivesTheFirstUrlAndTouchesNothingElse) {
    const Text url =
        ResolveMusic(hosts, std::string("https://www.iesdouyin.com/share/music/") + kMusicId);
    EXPECT_EQ(url, Double().MediaBase() + "/media/song.mp3?id=" + kMusicId);
    EXPECT_TRUE(ui.labels.empty());
    const auto requests = Double().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, std::string("/web/api/v2/music/info/?music_id=") + kMusicId);
}

TEST_F(MediaResolverTest, UnreachableServiceGivesEmptyResults) {
    // A copy is changed, so the fixture's own hosts stay usable. Port 1 on the loopback host is
    // expected to refuse the connection, and that failure has to arrive as empty values, not as an
    // exception.
    ServiceHosts dead = hosts;
    dead.webApiHost = "127.0.0.1:1";
    dead.sharePageHost = "127.0.0.1:1";
    const ItemInfo info = ResolveVideo(dead, kItemThreeUrls);
    EXPECT_EQ(info.playUrls, "");
    EXPECT_EQ(info.durationMs, 0);
    EXPECT_EQ(ResolveMusic(dead, kMusicId), "");
}

}  // namespace
}  // namespace trelvano::testing
