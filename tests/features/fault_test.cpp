// Faults of the network and the service leave the features standing, with no half-made rows.
#include <gtest/gtest.h>

#include <ostream>

#include "features/lists/billboard_loader.h"
#include "features/lists/share_link_actions.h"
#include "features/playback/media_resolver.h"
#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/test_certificates.h"

namespace trelvano::testing {
namespace {

// Feeds broken answers to the billboard loads and to ResolveVideo, and checks that each fault ends
// in an empty result. For the parameterised cases the path is the same: build the response,
// override this one target, run all four loads, then look at the hot-topics list, its note and two
// of the lists loaded after it. The string has to equal the request target in full, query
// included, and it also serves as the redirect loop's destination. The last two tests cover a
// refused certificate and an item answer that breaks off.
const std::string kHotTopics = "/aweme/v1/creator/data/billboard/?billboard_type=1";

struct Fault {
    const char* name;
    // Held as a function so that the response is built when its case runs; the 20 MB body then
    // exists just for the test that needs it.
    std::function<TestResponse()> response;
    // The reason the empty list gives (UTF-8); nullptr where any reason will do.
    const char* reason = "无法识别服务器的回答";
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const Fault& c, std::ostream* out) {
    *out << c.name;
}

class BillboardFaultTest : public FeatureTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(BillboardFaultTest, LeavesTheListEmptyAndTheNextLoadsRun) {
    Double().Override(kHotTopics, GetParam().response());
    LoadAllBillboards(ui, hosts);
    EXPECT_EQ(ui.ListRowCount(kHotTopicsList), 0);
    EXPECT_EQ(ui.ListRowCount(kRisingTopicsList), 50);
    EXPECT_EQ(ui.ListRowCount(kHotSongsList), 50);
    // If no note was set, operator[] yields an empty text, and both branches below then fail as
    // they should.
    const Text note = ui.placeholders[kHotTopicsList];
    if (GetParam().reason != nullptr) {
        EXPECT_EQ(note,
                  G(("加载失败：" + std::string(GetParam().reason) + "，双击“刷新”重试").c_str()));
    } else {
        // With no reason given, just the fixed opening of the note is checked: rfind with position
        // 0 matches at the very start or not at all.
        EXPECT_EQ(note.rfind(G("加载失败："), 0), 0u) << note;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BillboardFaultTest,
                         ::testing::Values(Fault{"ResetMidBody",
                                                 [] {
                                                     TestResponse response;
                                                     response.body = BillboardJson(1, 50);
                                                     // The connection breaks after 4000 bytes of the
                                                     // body. Entries that had arrived whole by then must
                                                     // not become rows either, as the list has to stay
                                                     // empty.
                                                     response.resetAfterBodyBytes = 4000;
                                                     return response;
                                                 }},
                                           Fault{"TwentyMegabytes",
                                                 [] {
                                                     TestResponse response;
                                                     // Each "[" opens an array that is never closed,
                                                     // 20,971,520 levels in all, so a parser that
                                                     // recursed once per level without a limit would
                                                     // exhaust its stack.
                                                     response.body =
                                                         std::string(20 * 1024 * 1024, '[');
                                                     return response;
                                                 }},
                                           Fault{"RedirectLoop",
                                                 [] {
                                                     TestResponse response;
                                                     response.status = 302;
                                                     response.reason = "Found";
                                                     // The target redirects to itself, so each request
                                                     // that follows it gets the same 302, and the load
                                                     // ends only when the client gives up.
                                                     response.headerLines = {"Location: " +
                                                                             kHotTopics};
                                                     return response;
                                                 },
                                                 nullptr},
                                           Fault{"ServerError",
                                                 [] {
                                                     TestResponse response;
                                                     // The body is well-formed JSON, yet the note must
                                                     // name the status: an HTTP error takes precedence
                                                     // over an answer that cannot be recognised.
                                                     response.status = 500;
                                                     response.reason = "Internal Server Error";
                                                     response.body = "{\"status_code\":500}";
                                                     return response;
                                                 },
                                                 "服务器返回错误 500"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FeatureTest, UntrustedCertificateGivesEmptyResults) {
    auto certificates = TestCertificates::Generate({.fault = CertificateFault::SelfSigned});
    // Stops here if no certificate could be made, because the optional is dereferenced in the next
    // step.
    ASSERT_TRUE(certificates.has_value());
    TestServer impostor;
    ASSERT_TRUE(
        impostor.Start({.certFile = certificates->certFile(), .keyFile = certificates->keyFile()}));
    // The impostor would serve three good rows to any request, so an empty list below can only
    // come from the refused certificate, not from a poor answer.
    impostor.SetFallback([](const RecordedRequest&) {
        TestResponse response;
        response.body = BillboardJson(4, 3);
        return response;
    });
    // Works on a copy, so `hosts` keeps pointing at the double. Both names are redirected because
    // the billboard load and ResolveVideo use different ones.
    ServiceHosts impostorHosts = hosts;
    impostorHosts.creatorHost = "127.0.0.1:" + std::to_string(impostor.port());
    impostorHosts.webApiHost = impostorHosts.creatorHost;

    LoadBillboard(ui, impostorHosts, Billboard::Videos);
    EXPECT_EQ(ui.ListRowCount(kVideoList), 0);
    EXPECT_EQ(ui.placeholders[kVideoList], G("加载失败：服务器证书未通过验证，双击“刷新”重试"));
    // ResolveVideo reports the failure through an empty `playUrls`; there is no placeholder to
    // look at here.
    EXPECT_EQ(ResolveVideo(impostorHosts, kItemThreeUrls).playUrls, "");
    EXPECT_TRUE(impostor.Requests().empty());  // no request crossed the refused handshake
}

TEST_F(FeatureTest, ItemInfoResetMidBodyPlaysNothing) {
    TestResponse response;
    response.body = ItemInfoJson(kItemChinese, Double().MediaBase());
    // Just the first 100 bytes of the item's JSON arrive before the connection resets.
    response.resetAfterBodyBytes = 100;
    // The override is tied to this item id, so the call below must ask for the same one.
    Double().Override(std::string("/web/api/v2/aweme/iteminfo/?item_ids=") + kItemChinese,
                      response);
    const ItemInfo info = ResolveVideo(hosts, kItemChinese);
    EXPECT_EQ(info.playUrls, "");
    // The duration must stay 0 along with the empty URLs: a broken answer gives no item at all,
    // not one filled in as far as the bytes reached.
    EXPECT_EQ(info.durationMs, 0);
}

}  // namespace
}  // namespace trelvano::testing
