// What a careless caller, a pasted link or a hostile service sends, run through all three
// engines: refused before a byte goes out, or failed at the hop that broke, each engine in its
// own failure form, with bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <optional>
#include <set>

#include "http/curl_transport.h"
#include "http/request_engines.h"
#include "http/winhttp_failure.h"
#include "tests/http/engine_choice.h"
#include "tests/http/loopback_environment.h"
#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano::testing {
namespace {

// The WinInet engine's two empty results: nothing could be opened (no output written), or the
// send failed (5000 spaces for the header block, no cookies).
enum class WinInetForm { NoOutputs, FailedSend };

struct HostileCase {
    const char* name = "";
    // "{base}" stands for the fixture's TLS server, "{plain}" for its plain one, "{refused}" for
    // a port nobody listens on.
    std::string url{};
    Text requestHeaders{};
    std::optional<Text> requestCookies{};
    Text proxy{};
    Text proxyUser{};
    Text proxyPassword{};
    Text serverUser{};
    int timeoutSeconds = 0;
    WinHttpFailure winHttp = WinHttpFailure::Send;
    WinInetForm winInet = WinInetForm::FailedSend;
    // Requests the fixture's servers record; 0 also means no connection was even opened.
    std::size_t requestsReaching = 0;
    std::set<Engine> engines = {Engine::WinHttp, Engine::WinInet, Engine::Com};
};

struct HostileParam {
    HostileCase hostile;
    Engine engine;
};

void PrintTo(const HostileParam& p, std::ostream* out) {
    *out << EngineName(p.engine) << " " << p.hostile.name;
}

// What an engine gave back; out-parameters start as "untouched" so a write shows.
struct Observed {
    ByteBuffer body;
    Text statusText = "untouched";
    Text responseHeaders = "untouched";
    Text responseCookies = "untouched";
    Text redirectLocation = "untouched";
    int status = -1;
};

Observed Observe(Engine engine, const std::string& url, const HostileCase& c) {
    Observed seen;
    Text cookies = c.requestCookies.value_or("");
    HttpRequestOptions options;
    options.requestHeaders = c.requestHeaders;
    options.requestCookies = c.requestCookies ? &cookies : nullptr;
    options.proxy = c.proxy;
    options.proxyUser = c.proxyUser;
    options.proxyPassword = c.proxyPassword;
    options.serverUser = c.serverUser;
    options.serverPassword = c.serverUser.empty() ? "" : "password";
    options.timeoutSeconds = c.timeoutSeconds;
    options.mergeCookies = false;  // the form itself, not the caller's own cookies merged back
    options.statusText = &seen.statusText;
    options.responseHeaders = &seen.responseHeaders;
    options.responseCookies = &seen.responseCookies;
    options.redirectLocation = &seen.redirectLocation;
    options.status = &seen.status;
    seen.body = RunEngine(engine, url, options);
    return seen;
}

long PeakResidentKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TestResponse Redirect(const std::string& location) {
    TestResponse response;
    response.status = 302;
    response.reason = "Found";
    response.headerLines = {"Location: " + location, "Set-Cookie: hop=1"};
    response.body = "moved";
    return response;
}

// Far past the body limit, so an engine without one would hold it all.
constexpr std::size_t kEndlessBytes = std::size_t{512} << 20;

class HostileInput : public EngineTest, public ::testing::WithParamInterface<HostileParam> {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        TestServer closed;
        ASSERT_TRUE(closed.Start());
        refused_ = closed.BaseUrl();
        closed.Stop();
        server->Handle("/to-refused",
                       [this](const RecordedRequest&) { return Redirect(refused_ + "/x"); });
        server->Handle("/to-file",
                       [](const RecordedRequest&) { return Redirect("file:///etc/passwd"); });
        // Time-limit rows run over plain HTTP: a TLS handshake on a loaded machine could take
        // the whole second of the limit.
        plain_ = StartServer(false);
        plain_->Handle("/to-stall", [](const RecordedRequest&) { return Redirect("/stall"); });
        plain_->Handle("/stall", [](const RecordedRequest&) {
            TestResponse response;
            response.stall = TestResponse::Stall::BeforeHeaders;
            return response;
        });
        // /chain?n=k redirects to k+1 until 11: starting at 0 takes 11 redirects.
        server->Handle("/chain", [](const RecordedRequest& request) {
            const int n = LeadingInteger(TextAfter(request.target, "n="));
            return n >= 11 ? Answer("end")(request) : Redirect("/chain?n=" + std::to_string(n + 1));
        });
        server->Handle("/endless", [](const RecordedRequest&) {
            TestResponse response;
            response.generatedBodyBytes = kEndlessBytes;
            return response;
        });
    }

    std::string Expand(std::string url) const {
        url = ReplaceAll(url, "{base}", server->BaseUrl());
        url = ReplaceAll(url, "{plain}", plain_->BaseUrl());
        return ReplaceAll(url, "{refused}", refused_);
    }

    std::vector<RecordedRequest> AllRequests() const {
        std::vector<RecordedRequest> requests = server->Requests();
        for (RecordedRequest& request : plain_->Requests()) {
            requests.push_back(std::move(request));
        }
        return requests;
    }

    std::unique_ptr<TestServer> plain_;
    std::string refused_;
};

TEST_P(HostileInput, FailsInTheEnginesOwnFormWithNothingBeyondWhatWasSent) {
    const HostileCase& c = GetParam().hostile;
    const Engine engine = GetParam().engine;
    const long peakBefore = PeakResidentKib();
    const Observed seen = Observe(engine, Expand(c.url), c);

    EXPECT_TRUE(seen.body.empty());
    switch (engine) {
        case Engine::WinHttp:
            EXPECT_EQ(seen.statusText, WinHttpFailureText(c.winHttp));
            EXPECT_EQ(seen.responseHeaders, "untouched");
            EXPECT_EQ(seen.responseCookies, "untouched");
            EXPECT_EQ(seen.redirectLocation, "untouched");
            break;
        case Engine::WinInet:
            if (c.winInet == WinInetForm::NoOutputs) {
                EXPECT_EQ(seen.responseHeaders, "untouched");
                EXPECT_EQ(seen.responseCookies, "untouched");
            } else {
                EXPECT_EQ(seen.responseHeaders, std::string(5000, ' '));
                EXPECT_EQ(seen.responseCookies, "");
            }
            break;
        case Engine::Com:
            EXPECT_EQ(seen.status, 0);
            EXPECT_EQ(seen.responseHeaders, "");
            EXPECT_EQ(seen.responseCookies, "");
            break;
    }
    // On the wire: only the hops that were asked for, and for refused input not one byte.
    EXPECT_EQ(AllRequests().size(), c.requestsReaching);
    if (c.requestsReaching == 0) {
        EXPECT_EQ(server->Connections() + plain_->Connections(), 0u);
    }
    for (const RecordedRequest& request : AllRequests()) {
        EXPECT_FALSE(request.HasHeader("X-Injected")) << request.target;
    }
    // An answer without end is cut at the limit: the process never holds much more.
    EXPECT_LT(PeakResidentKib() - peakBefore, 384 * 1024);
}

const HostileCase kHostileCases[] = {
    {.name = "CrLfInUrl",
     .url = "{base}/a\r\nX-Injected: 1",
     .winHttp = WinHttpFailure::UrlSplit,
     .winInet = WinInetForm::NoOutputs},
    {.name = "LfInUrl",
     .url = "{base}/a\nX-Injected: 1",
     .winHttp = WinHttpFailure::UrlSplit,
     .winInet = WinInetForm::NoOutputs},
    {.name = "TabInUrl",
     .url = "{base}/a\tb",
     .winHttp = WinHttpFailure::UrlSplit,
     .winInet = WinInetForm::NoOutputs},
    {.name = "DelInUrl",
     .url = "{base}/a\x7F",
     .winHttp = WinHttpFailure::UrlSplit,
     .winInet = WinInetForm::NoOutputs},
    {.name = "FileUrl", .url = "file:///etc/passwd", .winHttp = WinHttpFailure::UrlSplit},
    {.name = "LoneLfInHeaders",
     .url = "{base}/h",
     .requestHeaders = "X-A: 1\nX-Injected: yes",
     .winHttp = WinHttpFailure::AddHeaders},
    {.name = "LoneCrInHeaders",
     .url = "{base}/h",
     .requestHeaders = "X-A: 1\rX-Injected: yes",
     .winHttp = WinHttpFailure::AddHeaders},
    {.name = "CrLfInCookies",
     .url = "{base}/c",
     .requestCookies = "a=1\r\nX-Injected: yes",
     .winHttp = WinHttpFailure::AddHeaders},
    {.name = "LfInCookies",
     .url = "{base}/c",
     .requestCookies = "a=1\nX-Injected: yes",
     .winHttp = WinHttpFailure::AddHeaders},
    {.name = "LfInProxy",
     .url = "{base}/p",
     .proxy = "127.0.0.1:9\nX-Injected: yes",
     .winHttp = WinHttpFailure::SessionOpen,
     .winInet = WinInetForm::NoOutputs},
    {.name = "CrInProxyPassword",
     .url = "{base}/p",
     .proxyUser = "user",
     .proxyPassword = "p\rX-Injected: yes",
     .winHttp = WinHttpFailure::Credentials,
     .engines = {Engine::WinHttp, Engine::Com}},
    {.name = "CrLfInServerUser",
     .url = "{base}/s",
     .serverUser = "u\r\nX-Injected: yes",
     .winHttp = WinHttpFailure::Credentials,
     .engines = {Engine::WinHttp}},
    {.name = "UserInfoAsHost", .url = "http://user@127.0.0.1:9/x", .engines = {Engine::WinInet}},
    {.name = "RedirectToRefusedPort",
     .url = "{base}/to-refused",
     .winHttp = WinHttpFailure::Send,
     .requestsReaching = 1},
    {.name = "RedirectToFile",
     .url = "{base}/to-file",
     .winHttp = WinHttpFailure::Receive,
     .requestsReaching = 1},
    {.name = "RedirectChainOfEleven",
     .url = "{base}/chain?n=0",
     .winHttp = WinHttpFailure::Receive,
     .requestsReaching = 11},
    // The WinInet engine's limits are fixed at 30 s: too long to wait for here.
    {.name = "RedirectToStallingServer",
     .url = "{plain}/to-stall",
     .timeoutSeconds = 1,
     .winHttp = WinHttpFailure::Receive,
     .requestsReaching = 2,
     .engines = {Engine::WinHttp, Engine::Com}},
    {.name = "EndlessBody",
     .url = "{base}/endless",
     .winHttp = WinHttpFailure::Receive,
     .requestsReaching = 1},
};

std::vector<HostileParam> HostileParams() {
    std::vector<HostileParam> params;
    for (const HostileCase& c : kHostileCases) {
        for (const Engine engine : c.engines) {
            params.push_back({c, engine});
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(HostileParams()),
                         [](const ::testing::TestParamInfo<HostileParam>& info) {
                             return std::string(EngineName(info.param.engine)) + "_" +
                                    info.param.hostile.name;
                         });

class RedirectChain : public EngineTest, public ::testing::WithParamInterface<Engine> {};

// The limit's other side: ten redirects are followed to the end.
TEST_P(RedirectChain, OfTenArrives) {
    server->Handle("/chain", [](const RecordedRequest& request) {
        const int n = LeadingInteger(TextAfter(request.target, "n="));
        TestResponse response = Answer("end")(request);
        if (n < 11) {
            response = Redirect("/chain?n=" + std::to_string(n + 1));
        }
        return response;
    });
    const Observed seen = Observe(GetParam(), server->Url("/chain?n=1"), HostileCase{});
    EXPECT_EQ(seen.body, ToBytes("end"));
    EXPECT_EQ(server->Requests().size(), 11u);
}

INSTANTIATE_TEST_SUITE_P(Engines, RedirectChain, ::testing::ValuesIn(kAllEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return EngineName(info.param);
                         });

}  // namespace
}  // namespace trelvano::testing
