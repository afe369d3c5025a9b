// WinHttpApiRequest against loopback servers: header text, failure texts, cookies, redirects,
// charsets, proxies, time limits and the wait hook.
#include <gtest/gtest.h>

#include <thread>

#include "http/request_engines.h"
#include "http/winhttp_failure.h"
#include "tests/http/loopback_environment.h"
#include "tests/support/test_proxy.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

using Lines = std::vector<std::string>;

// The complete line, name included, because the tests compare whole header lines as the server
// recorded them.
const char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";

// Adds nothing to EngineTest and gives these tests a suite name of their own. The inherited server
// speaks TLS and answers paths without a handler with "body".
class WinHttpEngine : public EngineTest {};

TEST_F(WinHttpEngine, UrlAloneSendsTheDefaultLinesInOrder) {
    Text statusText;
    Text responseHeaders;
    HttpRequestOptions options;
    // Results beyond the returned text come back through pointers in the options, so the variables
    // they point to must outlive the call.
    options.statusText = &statusText;
    options.responseHeaders = &responseHeaders;
    EXPECT_EQ(WinHttpApiRequest(server->Url("/a/b?x=1"), options), "body");

    const RecordedRequest request = OnlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/a/b?x=1");
    EXPECT_EQ(request.version, "HTTP/1.1");
    // Comparing the whole list pins the order as well as the contents: a line added, dropped or
    // moved fails here.
    EXPECT_EQ(
        request.headerLines,
        (Lines{HostLine(), kUserAgent, "Accept: text/html, application/xhtml+xml, */*",
               "Accept-Encoding: identity", "Accept-Language: zh-cn", "Cache-Control: no-cache"}));
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(statusText, "200 OK");
    // The block is reported as received, up to and including the empty line that ends it.
    EXPECT_EQ(responseHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n");
}

TEST_F(WinHttpEngine, ObjectNameComesFromPathAndQuery) {
    // An address without a path asks for "/". A query directly after the host is lost with it:
    // "?q=1" also gives "/", whereas after a path the query is kept. A space is sent as %20.
    const std::pair<std::string, std::string> cases[] = {
        {"", "/"},
        {"?q=1", "/"},
        {"/p/q?x=1&y=2", "/p/q?x=1&y=2"},
        {"/with space", "/with%20space"},
    };
    for (const auto& [suffix, target] : cases) {
        // OnlyRequest is about a single request, so the one from the round before has to go first.
        server->ClearRequests();
        WinHttpApiRequest(server->BaseUrl() + suffix);
        EXPECT_EQ(OnlyRequest().target, target) << suffix;
    }
}

TEST_F(WinHttpEngine, MethodIndexAndBody) {
    HttpRequestOptions post;
    // Index 1 is POST. The form content type checked below comes with it, without the caller
    // naming one.
    post.method = 1;
    post.bodyText = "a=1&b=2";
    WinHttpApiRequest(server->Url("/post"), post);
    RecordedRequest request = OnlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "a=1&b=2");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");

    // An index below or above the known methods falls back to GET, and no content type is added.
    for (const int method : {-1, 9}) {
        server->ClearRequests();
        HttpRequestOptions options;
        options.method = method;
        WinHttpApiRequest(server->Url("/get"), options);
        request = OnlyRequest();
        EXPECT_EQ(request.method, "GET") << method;
        EXPECT_FALSE(request.HasHeader("Content-Type")) << method;
    }

    // Bytes win over text, and a GET carries its body too.
    server->ClearRequests();
    ByteBuffer bytes = ToBytes("raw\x01");
    // The method keeps its default here, which is how the body ends up on a GET.
    HttpRequestOptions withBytes;
    withBytes.bodyText = "ignored";
    withBytes.bodyBytes = &bytes;
    WinHttpApiRequest(server->Url("/bytes"), withBytes);
    request = OnlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "raw\x01");
}

TEST_F(WinHttpEngine, CallerHeadersAreNormalisedAndReplaceDefaults) {
    HttpRequestOptions options;
    // Three rules in one text: names get capitals at the start and after each hyphen, the caller's
    // User-Agent takes the place of the default one, and a keep-alive line followed by CRLF is
    // removed. The caller's lines go out right after Host, and the defaults that were not replaced
    // follow them.
    options.requestHeaders = "user-agent: x\r\nconnection: keep-alive\r\nx-trace-id: 7";
    WinHttpApiRequest(server->Url("/h"), options);
    EXPECT_EQ(OnlyRequest().headerLines,
              (Lines{HostLine(), "User-Agent: x", "X-Trace-Id: 7",
                     "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: identity",
                     "Accept-Language: zh-cn", "Cache-Control: no-cache"}));

    // As the last line the keep-alive line has no CRLF after it, so it stays.
    server->ClearRequests();
    HttpRequestOptions last;
    last.requestHeaders = "connection: keep-alive";
    // With the defaults off, the recorded list is Host and the caller's own line, so nothing else
    // can hide a change.
    last.addDefaultHeaders = false;
    WinHttpApiRequest(server->Url("/h"), last);
    EXPECT_EQ(OnlyRequest().headerLines, (Lines{HostLine(), "Connection: keep-alive"}));

    // Without normalisation the names go out as written.
    server->ClearRequests();
    HttpRequestOptions raw;
    raw.requestHeaders = "x-lower: v";
    raw.addDefaultHeaders = false;
    raw.normaliseHeaderNames = false;
    WinHttpApiRequest(server->Url("/h"), raw);
    EXPECT_EQ(OnlyRequest().headerLines, (Lines{HostLine(), "x-lower: v"}));
}

TEST_F(WinHttpEngine, CookieLineRules) {
    struct Case {
        Text requestCookies;
        Text requestHeaders;
        Lines expected;
    };
    // The cookie text gets the "Cookie: " prefix unless it already carries it. A cookie line among
    // the caller's headers wins over the cookie text, so z=9 goes out and a=1 does not. With both
    // empty no Cookie line is sent.
    const Case cases[] = {
        {"a=1; b=2", "", {"Cookie: a=1; b=2"}},
        {"Cookie: a=1", "", {"Cookie: a=1"}},
        {"a=1", "cookie: z=9", {"Cookie: z=9"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        server->ClearRequests();
        // A copy, because the option takes a pointer the engine may write through: merged cookies
        // are stored back into requestCookies.
        Text cookies = c.requestCookies;
        HttpRequestOptions options;
        options.requestCookies = &cookies;
        options.requestHeaders = c.requestHeaders;
        options.addDefaultHeaders = false;
        WinHttpApiRequest(server->Url("/c"), options);
        Lines expected = {HostLine()};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(OnlyRequest().headerLines, expected) << c.requestCookies;
    }
}

TEST_F(WinHttpEngine, ResponseCookiesAreAppendedAndMerged) {
    // Three cases in one answer: b has attributes, which are cut off at the first semicolon, c
    // carries the value "deleted", and d is plain.
    server->Handle("/set", Answer("", {"Set-Cookie: b=3; Path=/; HttpOnly", "Set-Cookie: c=deleted",
                                       "Set-Cookie: d=4"}));
    Text requestCookies = "a=1; b=2";
    Text responseCookies;
    HttpRequestOptions options;
    options.requestCookies = &requestCookies;
    options.responseCookies = &responseCookies;
    WinHttpApiRequest(server->Url("/set"), options);
    // The answer's cookies come first and the old ones follow. The new b=3 displaces b=2, c is
    // dropped for its value "deleted", and a=1, which the answer did not mention, is kept at the
    // end. Both variables receive the same merged text.
    EXPECT_EQ(responseCookies, "b=3; d=4; a=1");
    EXPECT_EQ(requestCookies, "b=3; d=4; a=1");

    Text kept = "x=1";
    HttpRequestOptions noMerge;
    noMerge.responseCookies = &kept;
    // Without merging, the answer's cookies are appended to whatever the variable held, in the
    // order they came. Here c=deleted is kept, because sorting out deleted cookies belongs to the
    // merge.
    noMerge.mergeCookies = false;
    WinHttpApiRequest(server->Url("/set"), noMerge);
    EXPECT_EQ(kept, "x=1; b=3; c=deleted; d=4");
}

TEST_F(WinHttpEngine, RedirectsFollowedOrReported) {
    server->Handle("/from", [](const RecordedRequest&) {
        TestResponse response;
        response.status = 302;
        response.reason = "Found";
        response.headerLines = {"Location: /to"};
        response.body = "moved";
        return response;
    });
    server->Handle("/to", Answer("arrived"));

    Text statusText;
    Text location;
    Text headers;
    HttpRequestOptions stay;
    // The 302 itself becomes the result: its body, its status, and its Location as the server
    // wrote it, not completed to a full address.
    stay.noRedirect = true;
    stay.statusText = &statusText;
    stay.redirectLocation = &location;
    stay.responseHeaders = &headers;
    EXPECT_EQ(WinHttpApiRequest(server->Url("/from"), stay), "moved");
    EXPECT_EQ(statusText, "302 Found");
    EXPECT_EQ(location, "/to");

    // A variable of its own, since location still holds "/to" from the call above and could not
    // show that a followed redirect reports no target.
    Text followedLocation;
    HttpRequestOptions follow;
    follow.statusText = &statusText;
    follow.responseHeaders = &headers;
    follow.redirectLocation = &followedLocation;
    EXPECT_EQ(WinHttpApiRequest(server->Url("/from"), follow), "arrived");
    EXPECT_EQ(statusText, "200 OK");
    // Only the final answer's block is kept.
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The 302's block did contain a Location line, so finding none shows that the block was
    // replaced and not added to.
    EXPECT_EQ(headers.find("Location"), Text::npos);
    EXPECT_EQ(followedLocation, "");

    // A redirect without a target is nothing to follow: it is the answer.
    server->Handle("/nowhere", [](const RecordedRequest&) {
        TestResponse response;
        response.status = 302;
        response.reason = "Found";
        response.headerLines = {"Location: "};
        response.body = "stays";
        return response;
    });
    // The same options that followed /from are used again, so the difference lies in the empty
    // Location alone.
    EXPECT_EQ(WinHttpApiRequest(server->Url("/nowhere"), follow), "stays");
    EXPECT_EQ(statusText, "302 Found");
}

TEST_F(WinHttpEngine, PagesAreDecodedFromTheCharsetTheyName) {
    const std::string chinese = "热门";  // UTF-8 in this source
    // Decoded pages come back as GBK, so the expected text of a converted page is built from these
    // bytes.
    const std::string gbk = Utf8ToGbk(chinese);
    const std::string menRong = "\x82\x83\xE9\x46";  // 們镕 in GBK
    // Enough blanks to push the meta tag past the first 1024 bytes. There it is not looked for,
    // and the page comes back unconverted.
    const std::string padding(1100, ' ');
    struct Case {
        std::string name;
        std::string body;
        std::string expected;
    };
    // The rows have two outcomes. A page that names UTF-8 early enough is converted to GBK, though
    // its meta tag still says utf-8 because the markup is not rewritten. In the other rows the
    // bytes come back unchanged: they are GBK already, or no usable charset was found.
    const Case cases[] = {
        {"utf-8 meta", "<html><meta charset=\"utf-8\">" + chinese,
         "<html><meta charset=\"utf-8\">" + gbk},
        {"http-equiv utf-8",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + chinese,
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + gbk},
        {"gbk meta", "<meta charset=gbk>" + gbk, "<meta charset=gbk>" + gbk},
        {"gb2312 meta", "<meta charset=gb2312>" + gbk, "<meta charset=gb2312>" + gbk},
        // 們 and 镕 exist in code page 936 only: a page naming it GB2312 keeps them intact.
        {"GB2312 upper case", "<meta charset=GB2312>" + menRong, "<meta charset=GB2312>" + menRong},
        {"x-gbk meta", "<meta charset=\"x-gbk\">" + menRong, "<meta charset=\"x-gbk\">" + menRong},
        {"meta after 1024 bytes", padding + "<meta charset=utf-8>" + chinese,
         padding + "<meta charset=utf-8>" + chinese},
        {"json without meta", "{\"t\":\"" + chinese + "\"}", "{\"t\":\"" + chinese + "\"}"},
        {"unknown charset", "<meta charset=no-such-set>" + chinese,
         "<meta charset=no-such-set>" + chinese},
    };
    for (const auto& c : cases) {
        // The header names no charset, so the page's own text is the one place a charset can come
        // from.
        server->Handle("/page", Answer(c.body, {"Content-Type: text/html"}));
        ByteBuffer raw;
        HttpRequestOptions options;
        options.responseBody = &raw;
        EXPECT_EQ(WinHttpApiRequest(server->Url("/page"), options), c.expected) << c.name;
        // responseBody holds the bytes as they came over the wire, even where the returned text
        // was converted.
        EXPECT_EQ(raw, ToBytes(c.body)) << c.name;
    }
}

TEST_F(WinHttpEngine, ChunkedAndLargeBodiesArriveWhole) {
    std::string big(20u << 20, 'x');
    // One odd byte at a known offset: a body of the right length whose pieces were shifted would
    // still fail the check below.
    big[12345] = 'y';
    server->Handle("/big", Answer(big));
    server->Handle("/chunked", [](const RecordedRequest&) {
        TestResponse response;
        response.body = std::string(5000, 'c');
        response.chunked = true;
        // The size does not divide the body: 5000 bytes make six chunks of 777 and a last one of
        // 338.
        response.chunkSize = 777;
        return response;
    });
    ByteBuffer body;
    HttpRequestOptions options;
    options.responseBody = &body;
    EXPECT_EQ(WinHttpApiRequest(server->Url("/chunked"), options), std::string(5000, 'c'));
    WinHttpApiRequest(server->Url("/big"), options);
    // The buffer still held the 5000 bytes of the chunked answer, so an exact match also shows
    // that it is replaced and not appended to.
    EXPECT_EQ(body.size(), big.size());
    EXPECT_EQ(body[12345], 'y');
}

// One address that must fail, and the step whose text it has to leave in statusText.
struct FailureCase {
    std::string name;
    std::string url;
    WinHttpFailure failure;
};

TEST_F(WinHttpEngine, FailedStepsStoreTheirNumberedText) {
    TestServer closed;
    // Starting and stopping a server yields a port that was free a moment ago, so a connection to
    // it is refused.
    ASSERT_TRUE(closed.Start());
    const std::string refused = closed.BaseUrl();
    closed.Stop();
    const FailureCase cases[] = {
        {"no scheme", "127.0.0.1/x", WinHttpFailure::UrlSplit},
        {"unknown scheme", "ftp://127.0.0.1/x", WinHttpFailure::UrlSplit},
        {"port out of range", "http://127.0.0.1:70000/", WinHttpFailure::UrlSplit},
        {"empty host", "http:///x", WinHttpFailure::UrlSplit},
        {"refused port", refused + "/x", WinHttpFailure::Send},
        // Nothing listens on this loopback address: no name lookup, nothing leaves the machine.
        {"unreachable address", "http://127.0.0.9:9/", WinHttpFailure::Send},
    };
    for (const auto& c : cases) {
        Text statusText;
        // Filled beforehand, so the check can tell "left alone" from "set to empty": a call that
        // fails before any answer does not touch the header text.
        Text headers = "untouched";
        HttpRequestOptions options;
        options.statusText = &statusText;
        options.responseHeaders = &headers;
        // The counter runs on from call to call, so it is the difference that counts.
        const int eventsBefore = gPendingEventCalls.load();
        EXPECT_EQ(WinHttpApiRequest(c.url, options), "") << c.name;
        EXPECT_EQ(statusText, WinHttpFailureText(c.failure)) << c.name;
        EXPECT_EQ(headers, "untouched") << c.name;
        // The window gets its turn after a failed stage too.
        EXPECT_GT(gPendingEventCalls.load(), eventsBefore) << c.name;
    }
    // The loop above compares with WinHttpFailureText itself and would follow any change to it, so
    // two texts are pinned here word for word. They are stored as GBK, hence the conversion before
    // comparing with this source's UTF-8.
    EXPECT_EQ(GbkToUtf8(WinHttpFailureText(WinHttpFailure::Send)), "711 发送请求失败!");
    EXPECT_EQ(GbkToUtf8(WinHttpFailureText(WinHttpFailure::SecurityFlags)),
              "忽略错误/证书错误  失败！");
}

TEST_F(WinHttpEngine, HeaderLineWithoutColonFailsTheHeaderStep) {
    Text statusText;
    HttpRequestOptions options;
    options.requestHeaders = "not a header";
    // Normalisation is off so that the line reaches the header step as written.
    options.normaliseHeaderNames = false;
    options.statusText = &statusText;
    EXPECT_EQ(WinHttpApiRequest(server->Url("/x"), options), "");
    EXPECT_EQ(statusText, WinHttpFailureText(WinHttpFailure::AddHeaders));
    // The header step comes before sending, so the server must not have seen a request.
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(WinHttpEngine, UntrustedCertificatesFailTheSend) {
    for (const auto fault :
         {CertificateFault::Expired, CertificateFault::WrongName, CertificateFault::SelfSigned}) {
        CertificateRequest certificateRequest;
        certificateRequest.fault = fault;
        auto bad = TestCertificates::Generate(certificateRequest);
        ASSERT_TRUE(bad.has_value());
        // The server is given a pointer into bad, which is declared first and so outlives it.
        auto badServer = StartServer(true, &*bad);
        badServer->SetFallback(Answer("secret"));
        Text statusText;
        bool certificateRefused = false;
        HttpRequestOptions options;
        options.statusText = &statusText;
        options.certificateRefused = &certificateRefused;
        EXPECT_EQ(WinHttpApiRequest(badServer->Url("/"), options), "");
        // Status text and empty result are the same as for a refused port; certificateRefused is
        // what tells the two apart.
        EXPECT_EQ(statusText, WinHttpFailureText(WinHttpFailure::Send));
        EXPECT_TRUE(certificateRefused);
        // The handshake fails before any HTTP is sent, so the server has no request on record.
        EXPECT_TRUE(badServer->Requests().empty());
    }
    // A port where nobody listens fails the same step, for another reason.
    auto closed = StartServer(true);
    const std::string refusedUrl = closed->Url("/");
    closed->Stop();
    // Starts as true, the opposite of the loop above, so the check shows that the engine also
    // clears the flag and does not merely leave it alone.
    bool certificateRefused = true;
    HttpRequestOptions options;
    options.certificateRefused = &certificateRefused;
    EXPECT_EQ(WinHttpApiRequest(refusedUrl, options), "");
    EXPECT_FALSE(certificateRefused);
}

TEST_F(WinHttpEngine, TimeLimitsEndStalledExchanges) {
    // Plain HTTP: a TLS handshake on a loaded machine could take the whole second of the limit.
    server = StartServer(false);
    server->Handle("/silent", [](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    Text statusText;
    HttpRequestOptions options;
    options.timeoutSeconds = 1;
    options.statusText = &statusText;
    EXPECT_EQ(WinHttpApiRequest(server->Url("/silent"), options), "");
    // The request went out and the answer never began, so the limit is reported as a failure of
    // the receive step, not of the send.
    EXPECT_EQ(statusText, WinHttpFailureText(WinHttpFailure::Receive));

    // A body that stops short keeps what came and the status of its header block.
    server->Handle("/half", [](const RecordedRequest&) {
        TestResponse response;
        // 100 bytes are announced and seven sent, so the client waits for the rest until its one
        // second is over.
        response.headerLines = {"Content-Length: 100"};
        response.addFramingHeaders = false;
        response.body = "partial";
        response.stall = TestResponse::Stall::AfterBody;
        return response;
    });
    ByteBuffer body;
    options.responseBody = &body;
    EXPECT_EQ(WinHttpApiRequest(server->Url("/half"), options), "partial");
    // statusText still held the failure text of the call before, so this also shows that it is
    // overwritten. Once the headers are in, a broken body does not turn the status into a failure.
    EXPECT_EQ(statusText, "200 OK");
}

TEST_F(WinHttpEngine, ResetMidBodyKeepsThePartialBody) {
    server->Handle("/reset", [](const RecordedRequest&) {
        TestResponse response;
        response.body = std::string(4000, 'r');
        // The connection is reset after 1000 of the 4000 bytes.
        response.resetAfterBodyBytes = 1000;
        return response;
    });
    Text statusText;
    ByteBuffer body;
    HttpRequestOptions options;
    options.statusText = &statusText;
    options.responseBody = &body;
    const Text result = WinHttpApiRequest(server->Url("/reset"), options);
    // An upper bound and not an exact size: a reset can discard bytes that arrived but were not
    // yet read. Whatever is returned must still be an intact beginning of the body.
    EXPECT_LE(result.size(), 1000u);
    EXPECT_EQ(result, std::string(result.size(), 'r'));
    EXPECT_EQ(statusText, "200 OK");
}

TEST_F(WinHttpEngine, ServerCredentialsGoOutAsBasic) {
    HttpRequestOptions options;
    options.serverUser = "user";
    options.serverPassword = "pass";
    WinHttpApiRequest(server->Url("/auth"), options);
    // Basic joins user and password with a colon and sends the pair as Base64. The line goes out
    // with the first request, without the server having asked for it.
    EXPECT_EQ(OnlyRequest().Header("Authorization"), "Basic dXNlcjpwYXNz");

    server->ClearRequests();
    HttpRequestOptions half;
    // A user without a password is not enough: no Authorization line is sent.
    half.serverUser = "user";
    WinHttpApiRequest(server->Url("/auth"), half);
    EXPECT_FALSE(OnlyRequest().HasHeader("Authorization"));
}

TEST_F(WinHttpEngine, ProxyFormsAreProvenByTraffic) {
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start({TestProxyOptions::Kind::Http, "pu", "pp"}));
    // A plain server beside the fixture's TLS one, because a proxy is used differently for the
    // two: http requests are handed to it whole, https goes through a tunnel.
    auto plain = StartServer(false);
    plain->SetFallback(Answer("via proxy"));

    HttpRequestOptions options;
    options.proxy = proxy.Address();
    options.proxyUser = "pu";
    options.proxyPassword = "pp";
    EXPECT_EQ(WinHttpApiRequest(plain->Url("/p?q=1"), options), "via proxy");
    EXPECT_EQ(WinHttpApiRequest(server->Url("/s"), options), "body");

    const auto records = proxy.Records();
    ASSERT_EQ(records.size(), 2u);
    // For http the proxy gets the full address in the request line, not just the path.
    EXPECT_EQ(records[0].requestLine,
              "GET http://127.0.0.1:" + std::to_string(plain->port()) + "/p?q=1 HTTP/1.1");
    EXPECT_TRUE(records[0].authorised);
    // For https the proxy sees a CONNECT with host and port, while the path /s stays inside the
    // tunnel. The check covers the beginning of the line and leaves the rest open.
    EXPECT_EQ(
        records[1].requestLine.rfind("CONNECT 127.0.0.1:" + std::to_string(server->port()), 0), 0u);
    EXPECT_TRUE(records[1].authorised);
    // The proxy credentials never reach the server.
    EXPECT_FALSE(plain->Requests().at(0).HasHeader("Proxy-Authorization"));

    Text statusText;
    HttpRequestOptions wrong;
    wrong.proxy = proxy.Address();
    wrong.proxyUser = "pu";
    wrong.proxyPassword = "bad";
    wrong.statusText = &statusText;
    WinHttpApiRequest(plain->Url("/p"), wrong);
    // The proxy's refusal is a complete HTTP answer, so its status line is reported like that of
    // any server and not as a failed step.
    EXPECT_EQ(statusText, "407 Proxy Authentication Required");
}

TEST_F(WinHttpEngine, WaitHookRunsWhileTheAnswerIsDelayed) {
    server->Handle("/slow", [](const RecordedRequest&) {
        TestResponse response;
        // At one call every 20 ms this delay makes room for about 20 calls; the check below asks
        // for 8.
        response.delay = std::chrono::milliseconds(400);
        response.body = "late";
        return response;
    });
    const int before = gPendingEventCalls.load();
    EXPECT_EQ(WinHttpApiRequest(server->Url("/slow")), "late");
    // Served at least every 20 ms of the wait; a generous floor keeps slow machines in.
    EXPECT_GE(gPendingEventCalls.load() - before, 8);
}

TEST_F(WinHttpEngine, CancelStopsRunningAndNewExchanges) {
    server->Handle("/stall", [](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    Text statusText;
    HttpRequestOptions options;
    options.statusText = &statusText;
    // The flag is set only after the server has the request, so the cancel meets an exchange that
    // is waiting for its answer. That is why the failure is Receive and not Send.
    std::thread canceller([this] {
        server->WaitForRequests(1, std::chrono::seconds(10));
        gCancelRequested = true;
    });
    EXPECT_EQ(WinHttpApiRequest(server->Url("/stall"), options), "");
    canceller.join();
    EXPECT_EQ(statusText, WinHttpFailureText(WinHttpFailure::Receive));

    server->ClearRequests();
    // The flag is still set, so a new exchange ends at its send step. The list was cleared just
    // before, which lets the check at the end show that this request never reached the server.
    EXPECT_EQ(WinHttpApiRequest(server->Url("/x"), options), "");
    EXPECT_EQ(statusText, WinHttpFailureText(WinHttpFailure::Send));
    // The flag is global and would stop the exchanges of later tests as well, so it is cleared
    // before the last check.
    gCancelRequested = false;
    EXPECT_TRUE(server->Requests().empty());
}

}  // namespace
}  // namespace trelvano::testing
