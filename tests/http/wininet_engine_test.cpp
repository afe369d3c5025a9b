// WinInetRequest against loopback servers: agent and default lines, cookies given or kept in
// the process store, the 5000-byte header block, SOCKS and failures.
#include <gtest/gtest.h>

#include "http/request_engines.h"
#include "tests/http/loopback_environment.h"
#include "tests/support/test_proxy.h"

namespace trelvano::testing {
namespace {

using Lines = std::vector<std::string>;

// The whole header line, name included, because the tests compare it with complete entries of
// headerLines.
const char kAgentLine[] = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

class WinInetEngine : public EngineTest {};

TEST_F(WinInetEngine, CallersDefaultsGoOutInOrderWithTheAgent) {
    const std::string url = server->Url("/web/api/v2/aweme/iteminfo/?item_ids=1");
    EXPECT_EQ(WinInetRequest(url), ToBytes("body"));
    const RecordedRequest request = OnlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/web/api/v2/aweme/iteminfo/?item_ids=1");
    // Vector equality checks order and completeness at once, so an extra or moved line fails. The
    // default Referer is the request's own URL, query included.
    EXPECT_EQ(request.headerLines, (Lines{HostLine(), "Accept: */*", "Referer: " + url,
                                          "Accept-Language: zh-cn", kAgentLine}));
    EXPECT_EQ(request.body, "");
}

TEST_F(WinInetEngine, PostStoresTheTextBodyInTheCallersBytes) {
    ByteBuffer bodyBytes;
    HttpRequestOptions options;
    // Method 1 goes out as POST; the default, used further down, is GET.
    options.method = 1;
    options.bodyText = "k=v";
    // An output: after the call it holds the bytes of bodyText.
    options.bodyBytes = &bodyBytes;
    WinInetRequest(server->Url("/post"), options);
    const RecordedRequest request = OnlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "k=v");
    // The test sets no content type, so this line comes from the engine's own defaults.
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(bodyBytes, ToBytes("k=v"));

    // A GET sends no body even when one is given.
    server->ClearRequests();
    HttpRequestOptions get;
    get.bodyText = "ignored";
    WinInetRequest(server->Url("/get"), get);
    EXPECT_EQ(OnlyRequest().body, "");
}

TEST_F(WinInetEngine, CallerHeadersDecideAgentAndDefaults) {
    struct Case {
        Text requestHeaders;
        // True rewrites the case of the caller's names, as "user-agent" to "User-Agent"; false
        // sends them as written.
        bool normalise;
        Lines expected;  // after the Host line
    };
    const std::string url = server->Url("/h");
    // The caller's lines come first, then the defaults they don't replace, with the default agent
    // last. Names are not matched alike: X-User-Agent leaves the agent default in place, but
    // X-Referer in the last row is enough to hold the default Referer back.
    const Case cases[] = {
        {"user-agent: X",
         true,
         {"User-Agent: X", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        {"user-agent: X",
         false,
         {"user-agent: X", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        {"accept: text/plain",
         true,
         {"Accept: text/plain", "Referer: " + url, "Accept-Language: zh-cn", kAgentLine}},
        // The agent line goes out unless a line is named User-Agent; a longer name is not.
        {"X-User-Agent: foo",
         true,
         {"X-User-Agent: foo", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
          kAgentLine}},
        {"X-Referer: mine",
         true,
         {"X-Referer: mine", "Accept: */*", "Accept-Language: zh-cn", kAgentLine}},
    };
    for (const auto& c : cases) {
        // OnlyRequest expects a single recorded request, so the previous row's must go first.
        server->ClearRequests();
        HttpRequestOptions options;
        options.requestHeaders = c.requestHeaders;
        options.normaliseHeaderNames = c.normalise;
        WinInetRequest(url, options);
        // Host precedes even the caller's lines, and is the same for every row.
        Lines expected = {HostLine()};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(OnlyRequest().headerLines, expected) << c.requestHeaders << " " << c.normalise;
    }
}

TEST_F(WinInetEngine, GivenCookiesAreSentAndMerged) {
    server->Handle("/set", Answer("", {"Set-Cookie: s=1; Path=/set", "Set-Cookie: t=2"}));
    Text requestCookies = "a=1";
    // A leftover value shows that the call replaces this text instead of appending to it.
    Text responseCookies = "stale";
    HttpRequestOptions options;
    options.requestCookies = &requestCookies;
    options.responseCookies = &responseCookies;
    options.addDefaultHeaders = false;
    WinInetRequest(server->Url("/set"), options);
    EXPECT_EQ(OnlyRequest().Header("Cookie"), "a=1");
    // The merge puts the response's cookies first, without attributes such as Path, then the
    // request's cookies the response did not name: s=1 and t=2, then a=1. The request text is
    // rewritten to the same result, ready for a next call.
    EXPECT_EQ(responseCookies, "s=1; t=2; a=1");
    EXPECT_EQ(requestCookies, "s=1; t=2; a=1");

    // Given as "": no Cookie line, no store, and the merge still rewrites both texts.
    server->ClearRequests();
    // A pointer to an empty text is not the same as no pointer: leaving requestCookies unset is
    // what brings in the process store.
    Text empty;
    Text received;
    HttpRequestOptions emptyCookies;
    emptyCookies.requestCookies = &empty;
    emptyCookies.responseCookies = &received;
    WinInetRequest(server->Url("/set"), emptyCookies);
    EXPECT_FALSE(OnlyRequest().HasHeader("Cookie"));
    EXPECT_EQ(received, "s=1; t=2");
    EXPECT_EQ(empty, "s=1; t=2");

    server->ClearRequests();
    // A leading "Cookie: " is accepted and not sent twice: the header's value is just m=1. With
    // merging off the caller's text stays as it was, prefix included.
    Text marked = "Cookie: m=1";
    HttpRequestOptions markedCookies;
    markedCookies.requestCookies = &marked;
    markedCookies.mergeCookies = false;
    WinInetRequest(server->Url("/plain"), markedCookies);
    EXPECT_EQ(OnlyRequest().Header("Cookie"), "m=1");
    EXPECT_EQ(marked, "Cookie: m=1");
}

TEST_F(WinInetEngine, CookiesLeftOutUseTheProcessStore) {
    // The path keeps this cookie away from every other test's requests.
    server->Handle("/jar/set", Answer("", {"Set-Cookie: jar=1; Path=/jar"}));
    WinInetRequest(server->Url("/jar/set"));
    // /jar/read lies under the cookie's Path=/jar, so the store must supply it here.
    WinInetRequest(server->Url("/jar/read"));
    Text given;
    HttpRequestOptions withCookies;
    withCookies.requestCookies = &given;
    WinInetRequest(server->Url("/jar/given"), withCookies);
    // The caller's own Cookie line and the store's cookies go out as one line.
    HttpRequestOptions ownLine;
    ownLine.requestHeaders = "Cookie: mine=2";
    WinInetRequest(server->Url("/jar/own"), ownLine);
    const auto requests = server->Requests();
    // Nothing was cleared between the four calls, so the index is the call order. The assertion
    // stops the test before a short list is indexed.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    EXPECT_EQ(requests[1].Header("Cookie"), "jar=1");
    EXPECT_FALSE(requests[2].HasHeader("Cookie"));
    int cookieLines = 0;
    for (const auto& line : requests[3].headerLines) {
        // rfind from position 0 matches only at the start of the line, so this counts lines that
        // begin with the name.
        cookieLines += line.rfind("Cookie:", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(cookieLines, 1);
    EXPECT_EQ(requests[3].Header("Cookie"), "jar=1; mine=2");
}

TEST_F(WinInetEngine, HeaderBlockOverTheBufferLeavesSpacesAndNoCookies) {
    // With this filler the block is 4999 bytes: with its terminating zero it just fits.
    const std::string filler(4915, 'f');
    server->Handle("/big-head", Answer("ok", {"Set-Cookie: a=1", "X-Fill: " + filler + "f"}));
    server->Handle("/fits", Answer("ok", {"Set-Cookie: a=1", "X-Fill: " + filler}));
    Text headers;
    Text cookies;
    HttpRequestOptions options;
    options.responseHeaders = &headers;
    options.responseCookies = &cookies;
    EXPECT_EQ(WinInetRequest(server->Url("/big-head"), options), ToBytes("ok"));
    // The body still arrives; only the header text, and the cookies taken from it, are lost.
    EXPECT_EQ(headers, std::string(5000, ' '));
    EXPECT_EQ(cookies, "");

    EXPECT_EQ(WinInetRequest(server->Url("/fits"), options), ToBytes("ok"));
    // The terminating zero is not counted. Reusing the same texts also shows that the earlier 5000
    // spaces are replaced.
    EXPECT_EQ(headers.size(), 4999u);
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n", 0), 0u);
    EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
    EXPECT_EQ(cookies, "a=1");
}

TEST_F(WinInetEngine, RedirectSwitchAndLargeBody) {
    server->Handle("/from", [](const RecordedRequest&) {
        TestResponse response;
        response.status = 301;
        response.reason = "Moved Permanently";
        response.headerLines = {"Location: /to"};
        response.body = "moved";
        return response;
    });
    // 20 << 20 is 20,971,520 bytes. Only the size is compared below, so a failure doesn't print
    // the body.
    std::string big(20u << 20, 'b');
    server->Handle("/to", Answer(big));
    Text headers;
    HttpRequestOptions stay;
    stay.noRedirect = true;
    stay.responseHeaders = &headers;
    // With noRedirect the 301 itself is the result, body and status line; the last call leaves it
    // unset and ends at /to.
    EXPECT_EQ(WinInetRequest(server->Url("/from"), stay), ToBytes("moved"));
    EXPECT_EQ(headers.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u);
    EXPECT_EQ(WinInetRequest(server->Url("/from")).size(), big.size());
}

TEST_F(WinInetEngine, UrlWithoutSchemeIsHttpOnItsPort) {
    auto plain = StartServer(false);
    plain->SetFallback(Answer("plain"));
    // The text before the first colon is a host here and must not be taken for a scheme.
    EXPECT_EQ(WinInetRequest("127.0.0.1:" + std::to_string(plain->port()) + "/x?y=1"),
              ToBytes("plain"));
    EXPECT_EQ(plain->Requests().at(0).target, "/x?y=1");
}

TEST_F(WinInetEngine, FailuresGiveEmptyResults) {
    // Starting and stopping a server yields a port that was just free, so connecting to it should
    // be refused.
    TestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string refused = closed.BaseUrl() + "/x";
    closed.Stop();

    Text headers = "untouched";
    Text cookies = "untouched";
    HttpRequestOptions options;
    options.responseHeaders = &headers;
    options.responseCookies = &cookies;
    EXPECT_TRUE(WinInetRequest(refused, options).empty());
    // A refused connection still overwrites both outputs, with the same 5000 spaces as an
    // oversized header block, unlike the URL without a host below.
    EXPECT_EQ(headers, std::string(5000, ' '));
    EXPECT_EQ(cookies, "");

    // No host: nothing can be opened and no output is written.
    headers = "untouched";
    EXPECT_TRUE(WinInetRequest("http:///x", options).empty());
    EXPECT_EQ(headers, "untouched");

    CertificateRequest expired;
    expired.fault = CertificateFault::Expired;
    auto bad = TestCertificates::Generate(expired);
    ASSERT_TRUE(bad.has_value());
    auto badServer = StartServer(true, &*bad);
    EXPECT_TRUE(WinInetRequest(badServer->Url("/"), options).empty());
    // The certificate is rejected during the handshake, before any HTTP request reaches the
    // server.
    EXPECT_TRUE(badServer->Requests().empty());
}

TEST_F(WinInetEngine, SocksAndHttpProxiesCarryTheExchange) {
    TestProxy socks;
    ASSERT_TRUE(socks.Start({TestProxyOptions::Kind::Socks5, "", ""}));
    HttpRequestOptions viaSocks;
    viaSocks.proxy = socks.Address();
    // The proxy address has the same field for both kinds; this flag selects SOCKS, and leaving it
    // unset below means an HTTP proxy.
    viaSocks.socksProxy = true;
    EXPECT_EQ(WinInetRequest(server->Url("/s"), viaSocks), ToBytes("body"));
    ASSERT_EQ(socks.Records().size(), 1u);
    EXPECT_EQ(socks.Records()[0].target, "127.0.0.1:" + std::to_string(server->port()));

    TestProxy http;
    ASSERT_TRUE(http.Start());
    // A server without TLS, since for plain HTTP the proxy is sent the request itself with the
    // absolute URL in its first line; https would go through a CONNECT tunnel.
    auto plain = StartServer(false);
    plain->SetFallback(Answer("plain"));
    HttpRequestOptions viaHttp;
    viaHttp.proxy = http.Address();
    EXPECT_EQ(WinInetRequest(plain->Url("/h"), viaHttp), ToBytes("plain"));
    ASSERT_EQ(http.Records().size(), 1u);
    EXPECT_EQ(http.Records()[0].requestLine,
              "GET http://127.0.0.1:" + std::to_string(plain->port()) + "/h HTTP/1.1");
}

}  // namespace
}  // namespace trelvano::testing
