// ComHttpRequest against loopback servers: header lines set by name, cookies given or left
// out, status and header block, time limits and proxy credentials.
#include <gtest/gtest.h>

#include "http/base64.h"
#include "http/header_text.h"
#include "http/request_engines.h"
#include "tests/http/loopback_environment.h"
#include "tests/support/test_proxy.h"

namespace trelvano::testing {
namespace {

using Lines = std::vector<std::string>;

// Two tests compare whole header lists against this constant, so the engine's default agent must
// match it to the character, including the order of the parts inside the brackets.
const char kAgentLine[] = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

class ComEngine : public EngineTest {
  protected:
    // This line turns up in the header block that the first test compares, ahead of Content-Length
    // and Connection.
    std::vector<std::string> FallbackHeaderLines() const override { return {"X-One: 1"}; }
};

TEST_F(ComEngine, UrlAloneSendsTheDefaultLinesAndReportsStatusAndHeaders) {
    const std::string url = server->Url("/v/abc");
    Text headers;
    // Starts at a value no response carries, so the check for 200 also proves that the engine
    // wrote through the pointer.
    int status = -1;
    HttpRequestOptions options;
    options.responseHeaders = &headers;
    options.status = &status;
    EXPECT_EQ(ComHttpRequest(url, options), ToBytes("body"));
    // Comparing vectors checks order and count as well as text: an extra default line, or the same
    // lines in another order, fails here.
    EXPECT_EQ(OnlyRequest().headerLines, (Lines{HostLine(), "Accept: */*", "Referer: " + url,
                                                "Accept-Language: zh-cn", kAgentLine}));
    EXPECT_EQ(status, 200);
    // The block leaves out the status line but keeps the closing blank line. Content-Length is 4,
    // the size of "body".
    EXPECT_EQ(headers, "X-One: 1\r\nContent-Length: 4\r\nConnection: close\r\n\r\n");
}

TEST_F(ComEngine, ShortLinkRedirectIsReportedWhenNotFollowed) {
    server->Handle("/short", [](const RecordedRequest&) {
        TestResponse response;
        response.status = 302;
        response.reason = "Found";
        // The .invalid domain is reserved and does not resolve, so an engine that followed this
        // redirect could not come back with the 302 and its body.
        response.headerLines = {"Location: https://www.example.invalid/video/7000000000000000001/"};
        response.body = "<a>moved</a>";
        return response;
    });
    Text headers;
    int status = 0;
    HttpRequestOptions options;
    options.noRedirect = true;
    options.responseHeaders = &headers;
    options.status = &status;
    EXPECT_EQ(ComHttpRequest(server->Url("/short"), options), ToBytes("<a>moved</a>"));
    EXPECT_EQ(status, 302);
    EXPECT_EQ(HeaderValue(headers, "Location"),
              "https://www.example.invalid/video/7000000000000000001/");
}

TEST_F(ComEngine, CookieHeaderDependsOnWhetherCookiesAreGiven) {
    // An absent requestCookies becomes a null pointer in the options; an absent expectedLine means
    // that no Cookie line may be sent.
    struct Case {
        std::string name;
        std::optional<Text> requestCookies;
        std::optional<std::string> expectedLine;
    };
    const Case cases[] = {
        {"left out", std::nullopt, std::nullopt},
        {"given empty", Text(), "Cookie:"},
        {"plain", Text("a=1; b=2"), "Cookie: a=1; b=2"},
        // The marker goes, the space after it stays.
        {"with marker", Text("Cookie: a=1"), "Cookie:  a=1"},
    };
    for (const auto& c : cases) {
        server->ClearRequests();
        // A copy is needed because the table is const and the engine may write merged cookies back
        // through the pointer, as the merge test below shows.
        Text cookies = c.requestCookies.value_or("");
        HttpRequestOptions options;
        // Null and a pointer to empty text are different requests: the first sends no Cookie line,
        // the second sends a bare "Cookie:".
        options.requestCookies = c.requestCookies ? &cookies : nullptr;
        options.addDefaultHeaders = false;
        ComHttpRequest(server->Url("/c"), options);
        const RecordedRequest request = OnlyRequest();
        std::optional<std::string> line;
        for (const auto& l : request.headerLines) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for lines beginning with "Cookie".
            if (l.rfind("Cookie", 0) == 0) {
                line = l;
            }
        }
        EXPECT_EQ(line, c.expectedLine) << c.name;
    }
}

TEST_F(ComEngine, HeaderLinesAreSetByNameAndValue) {
    HttpRequestOptions options;
    // Repeated names come in two spellings to show that they are matched after normalising:
    // "accept: c/d" has to land on "Accept: a/b". The last line has no line break and must still
    // be sent.
    options.requestHeaders =
        "x-pre-referer: p\r\nconnection: keep-alive\r\nConnection: keep-alive\r\n"
        "Accept: a/b\r\naccept: c/d";
    const std::string url = server->Url("/h");
    ComHttpRequest(url, options);
    // Normalised names; the keep-alive line skipped; a repeated name replaces the first value;
    // a name that only ends in "Referer" still suppresses the default Referer.
    EXPECT_EQ(OnlyRequest().headerLines, (Lines{HostLine(), "X-Pre-Referer: p", "Accept: c/d",
                                                "Accept-Language: zh-cn", kAgentLine}));

    server->ClearRequests();
    HttpRequestOptions single;
    // Counterpart to the skipped keep-alive lines: another Connection value goes through
    // unchanged.
    single.requestHeaders = "Connection: close";
    single.addDefaultHeaders = false;
    ComHttpRequest(url, single);
    EXPECT_EQ(OnlyRequest().headerLines, (Lines{HostLine(), "Connection: close"}));
}

TEST_F(ComEngine, MethodAndBody) {
    ByteBuffer empty;
    HttpRequestOptions post;
    post.method = 1;
    post.bodyText = "t=1";
    // A byte body that is present but empty does not displace the text, so "t=1" is still sent.
    post.bodyBytes = &empty;
    ComHttpRequest(server->Url("/p"), post);
    RecordedRequest request = OnlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "t=1");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");

    server->ClearRequests();
    ByteBuffer bytes = ToBytes("bytes");
    HttpRequestOptions put;
    put.method = 3;
    put.bodyText = "text";
    // Bytes that are not empty win over the text given beside them.
    put.bodyBytes = &bytes;
    ComHttpRequest(server->Url("/p"), put);
    request = OnlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, "bytes");
    EXPECT_FALSE(request.HasHeader("Content-Type"));

    server->ClearRequests();
    HttpRequestOptions outOfRange;
    // An index outside the method table falls back to GET instead of failing the request.
    outOfRange.method = 9;
    ComHttpRequest(server->Url("/p"), outOfRange);
    EXPECT_EQ(OnlyRequest().method, "GET");
}

TEST_F(ComEngine, ResponseCookiesCollectedAndMerged) {
    server->Handle("/set", Answer("", {"Set-Cookie: a=1; Path=/", "Set-Cookie: b=2"}));
    // The old content must be replaced. CollectResponseCookies alone would append to it, giving
    // "stale; a=1; b=2".
    Text cookies = "stale";
    HttpRequestOptions options;
    options.responseCookies = &cookies;
    ComHttpRequest(server->Url("/set"), options);
    EXPECT_EQ(cookies, "a=1; b=2");

    // The server's a=1 replaces a=0, while z=0 is unknown to the server and is kept behind the new
    // cookies. The merged text is written to both the response text and the caller's own request
    // text.
    Text sent = "z=0; a=0";
    HttpRequestOptions merged;
    merged.requestCookies = &sent;
    merged.responseCookies = &cookies;
    ComHttpRequest(server->Url("/set"), merged);
    EXPECT_EQ(cookies, "a=1; b=2; z=0");
    EXPECT_EQ(sent, "a=1; b=2; z=0");
}

TEST_F(ComEngine, FailedExchangesGiveEmptyResults) {
    server->Handle("/stall", [](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    // Starting and stopping a server yields a port that was free a moment ago and has no listener
    // now. The address is read before Stop, while the server still holds the port.
    TestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string refused = closed.BaseUrl() + "/x";
    closed.Stop();

    const std::pair<std::string, std::string> cases[] = {
        {"stalled past 1 s", server->Url("/stall")},
        {"refused", refused},
        {"malformed", "not a url"},
    };
    for (const auto& [name, url] : cases) {
        // Both outputs start with values that differ from the failure result, so the checks show
        // that a failed exchange clears them instead of leaving them alone.
        Text headers = "untouched";
        int status = -1;
        HttpRequestOptions options;
        options.timeoutSeconds = 1;
        options.responseHeaders = &headers;
        options.status = &status;
        EXPECT_TRUE(ComHttpRequest(url, options).empty()) << name;
        EXPECT_EQ(headers, "") << name;
        EXPECT_EQ(status, 0) << name;
    }
}

TEST_F(ComEngine, ProxyCredentialsGoToTheProxyOnly) {
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start({TestProxyOptions::Kind::Http, "user", "pass"}));
    auto plain = StartServer(false);
    plain->SetFallback(Answer("plain"));
    HttpRequestOptions options;
    options.proxy = proxy.Address();
    options.proxyUser = "user";
    options.proxyPassword = "pass";
    // The plain server is reached by an ordinary proxied request, the TLS server through a CONNECT
    // tunnel; credentials have to reach the proxy on both routes.
    EXPECT_EQ(ComHttpRequest(plain->Url("/x"), options), ToBytes("plain"));
    EXPECT_EQ(ComHttpRequest(server->Url("/y"), options), ToBytes("body"));

    const auto records = proxy.Records();
    // Stops the test on a wrong count, because records[1] is read further down.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_TRUE(record.authorised) << record.requestLine;
        int count = 0;
        for (const auto& line : record.headerLines) {
            // Counting instead of searching makes a header that is sent twice fail too.
            count += line.rfind("Proxy-Authorization:", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(count, 1) << record.requestLine;
    }
    EXPECT_EQ(records[1].requestLine.rfind("CONNECT ", 0), 0u);
    EXPECT_FALSE(plain->Requests().at(0).HasHeader("Proxy-Authorization"));
    EXPECT_FALSE(server->Requests().at(0).HasHeader("Proxy-Authorization"));

    // A proxy user without a proxy sets nothing.
    server->ClearRequests();
    HttpRequestOptions noProxy;
    noProxy.proxyUser = "user";
    noProxy.proxyPassword = "pass";
    ComHttpRequest(server->Url("/z"), noProxy);
    EXPECT_FALSE(OnlyRequest().HasHeader("Proxy-Authorization"));
    // Without a proxy the credentials must not be turned towards the server either.
    EXPECT_FALSE(OnlyRequest().HasHeader("Authorization"));
}

TEST_F(ComEngine, CredentialTargetZeroAnswersTheServer) {
    TestProxy proxy;
    // Started without a user or password, so the tunnel can open although the engine sends the
    // proxy no credentials.
    ASSERT_TRUE(proxy.Start());
    HttpRequestOptions options;
    options.proxy = proxy.Address();
    options.proxyUser = "user";
    options.proxyPassword = "pass";
    // With target 0 the proxy user and password go into the server's Authorization header, even
    // though a proxy is in use.
    options.credentialTarget = 0;
    ComHttpRequest(server->Url("/x"), options);
    EXPECT_EQ(OnlyRequest().Header("Authorization"), "Basic dXNlcjpwYXNz");
    const auto records = proxy.Records();
    ASSERT_EQ(records.size(), 1u);
    for (const auto& line : records[0].headerLines) {
        EXPECT_NE(line.rfind("Proxy-Authorization:", 0), 0u) << line;
    }
}

}  // namespace
}  // namespace trelvano::testing
