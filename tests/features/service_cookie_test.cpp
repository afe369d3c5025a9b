// The person's own cookie on the wire: which requests carry it, which never do (media, other
// hosts, plain http, redirects away), and that without one every request is as it was.
#include "features/service/service_cookie.h"

#include <gtest/gtest.h>

#include "features/lists/billboard_loader.h"
#include "features/lists/share_link_actions.h"
#include "features/lists/user_works_lister.h"
#include "features/playback/item_info.h"
#include "features/saving/media_saver.h"
#include "features/service/service_hosts.h"
#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/saved_files.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"

namespace trelvano::testing {
namespace {

constexpr char kCookie[] = "sessionid=s3cr3t; ttwid=1%7Cabc";
constexpr char kItem[] = "7300000000000000005";

std::string ItemInfoTarget() {
    return std::string("/web/api/v2/aweme/iteminfo/?item_ids=") + kItem;
}

// The header lines of every request the double heard, without its Cookie lines.
std::vector<std::vector<std::string>> WithoutCookies(const std::vector<RecordedRequest>& heard) {
    std::vector<std::vector<std::string>> requests;
    for (const RecordedRequest& request : heard) {
        std::vector<std::string> lines = {request.method + " " + request.target};
        for (const std::string& line : request.headerLines) {
            if (line.rfind("Cookie:", 0) != 0) {
                lines.push_back(line);
            }
        }
        requests.push_back(std::move(lines));
    }
    return requests;
}

class ServiceCookieTest : public FeatureTest {
  protected:
    // Every request kind that goes to the service's hosts: item info, a billboard, a user's
    // works and a short share link.
    void AskEveryKind() {
        FetchItemInfo(hosts, kItem);
        LoadBillboard(ui, hosts, Billboard::HotTopics);
        ui.edits[kShareLinkEdit] = "https://www.douyin.com/user/" + std::string(kUser47);
        ListUserWorks(ui, hosts, 1);
        ui.edits[kShareLinkEdit] = "https://" + hosts.shortLinkHost + kShortLinkThreeUrls;
        PlayShareLink(ui, hosts);
    }
};

TEST_F(ServiceCookieTest, OnlyHttpsUrlsOfTheServicesOwnHostsGetIt) {
    const std::string port = hosts.webApiHost.substr(hosts.webApiHost.find(':'));
    hosts.cookie->Set(kCookie);
    const struct {
        std::string url;
        bool gets;
    } cases[] = {
        {"https://" + hosts.webApiHost + "/web/api/v2/x", true},
        {"HTTPS://" + hosts.webApiHost + "/", true},
        {"http://" + hosts.webApiHost + "/web/api/v2/x", false},  // not over plain http
        {"https://localhost" + port + "/", false},                // another host name
        {"https://127.0.0.1:1/", false},                          // another port
        {"https://127.0.0.2" + port + "/", false},
        {"https://" + hosts.webApiHost + ".example.com/", false},
        {"https://" + hosts.webApiHost + "@example.com/", false},
        {"ftp://" + hosts.webApiHost + "/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceCookieFor(hosts, c.url), c.gets ? kCookie : "") << c.url;
    }
    hosts.cookie->Set("");
    EXPECT_EQ(ServiceCookieFor(hosts, "https://" + hosts.webApiHost + "/"), "");
}

TEST_F(ServiceCookieTest, PastedCookiesAreOneHeaderValue) {
    EXPECT_EQ(CleanCookie("  Cookie: a=1; b=2 \r\n"), "a=1; b=2");
    EXPECT_EQ(CleanCookie("a=1\r\nX-Injected: yes"), "a=1X-Injected: yes");
    EXPECT_EQ(CleanCookie("a=\x01\x7f"
                          "1\t"),
              "a=1");
    EXPECT_EQ(CleanCookie(""), "");
}

TEST_F(ServiceCookieTest, EveryServiceRequestCarriesItAndNothingElseChanges) {
    AskEveryKind();
    const std::vector<RecordedRequest> without = Double().Requests();
    ASSERT_GE(without.size(), 5U);
    // Cookies the service set itself still come back as they did (the item-info engine keeps
    // them), but never the person's.
    for (const RecordedRequest& request : without) {
        EXPECT_EQ(request.Header("Cookie").find("sessionid"), std::string::npos) << request.target;
    }

    Double().ClearRequests();
    ui = InMemoryUiHost();
    hosts.cookie->Set(kCookie);
    AskEveryKind();
    const std::vector<RecordedRequest> with = Double().Requests();
    for (const RecordedRequest& request : with) {
        EXPECT_EQ(request.Header("Cookie"), kCookie) << request.target;
    }
    // The cookie line is the one difference, request by request.
    EXPECT_EQ(WithoutCookies(with), WithoutCookies(without));
}

TEST_F(ServiceCookieTest, MediaNeverGetsIt) {
    TempFolder home;
    Double().SetMedia(PatternBytes(5000, 1), PatternBytes(5000, 2));
    hosts.cookie->Set(kCookie);
    MediaSaveItem item{MediaKind::Video, "v", kItem,
                       "https://www.iesdouyin.com/share/video/" + std::string(kItem) + "/", ""};
    const Text urls = ResolveForSaving(hosts, item);
    ASSERT_FALSE(urls.empty());
    std::unique_ptr<MediaFetcher> fetcher = MakeTransportMediaFetcher();
    bool done = false;
    MediaFetch fetch;
    fetch.url = urls;
    fetch.onHeaders = [](const std::string&) { return true; };
    fetch.onBody = [&done](const std::uint8_t*, std::size_t) { return done = true; };
    fetch.cancelled = [] { return false; };
    fetcher->Fetch(fetch);
    EXPECT_TRUE(done);
    const auto heard = Double().Requests();
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0].Header("Cookie"), kCookie);
    EXPECT_EQ(heard[1].path(), "/media/video.mp4");
    EXPECT_FALSE(heard[1].HasHeader("Cookie"));
}

// Where a service answer sends the request on: the cookie follows only to the same host, port
// and scheme. Both engines that follow redirects are asked.
TEST_F(ServiceCookieTest, RedirectsAwayLeaveItBehind) {
    TestServer plain;
    ASSERT_TRUE(plain.Start());
    const std::string port = hosts.webApiHost.substr(hosts.webApiHost.find(':'));
    const struct {
        std::string location;
        bool keeps;
    } cases[] = {
        {"https://" + hosts.webApiHost + "/moved/same", true},
        {"https://localhost" + port + "/moved/other-host", false},
        {plain.Url("/moved/plain-http"), false},
    };
    hosts.cookie->Set(kCookie);
    const std::string billboardTarget = "/aweme/v1/creator/data/billboard/?billboard_type=1";
    for (const auto& c : cases) {
        Double().ClearRequests();
        plain.ClearRequests();
        TestResponse redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headerLines = {"Location: " + c.location};
        Double().Override(ItemInfoTarget(), redirect);
        Double().Override(billboardTarget, redirect);

        FetchItemInfo(hosts, kItem);                     // the WinInet engine
        LoadBillboard(ui, hosts, Billboard::HotTopics);  // the WinHTTP engine
        std::vector<RecordedRequest> heard = Double().Requests();
        for (const RecordedRequest& request : plain.Requests()) {
            heard.push_back(request);
        }
        ASSERT_EQ(heard.size(), 4U) << c.location;
        for (const RecordedRequest& request : heard) {
            const bool first =
                request.target == ItemInfoTarget() || request.target == billboardTarget;
            EXPECT_EQ(request.Header("Cookie"), first || c.keeps ? kCookie : "")
                << c.location << " " << request.target;
        }
    }
}

}  // namespace
}  // namespace trelvano::testing
