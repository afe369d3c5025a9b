// Checks that the loopback test server records requests faithfully and frames its answers.
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/socket_stream.h"

namespace trelvano::testing {
namespace {

// Sends `request` raw and returns everything the server wrote until it closed.
std::string Exchange(const TestServer& server, const std::string& request,
                     const std::string& host = "127.0.0.1") {
    // Nothing triggers this signal; the 5000 ms limits on writing and reading are what bound the
    // exchange.
    StopSignal stop;
    const int fd = ConnectTcp(host, server.port());
    if (fd < 0) {
        return "";
    }
    // No TLS context means plain TCP, so the helper suits only servers started without a
    // certificate.
    SocketStream stream(fd, nullptr, stop);
    if (!stream.WriteAll(request, 5000)) {
        return "";
    }
    std::string answer;
    char buffer[4096];
    long n;
    // The loop ends on any result that is not positive, so a failed read returns what had arrived
    // so far, and the comparison in the test then shows the difference.
    while ((n = stream.Read(buffer, sizeof buffer, 5000)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

// Sends a chunked POST by hand so that the exact bytes are known, and checks both sides: the
// answer as written to the socket and the request as stored.
TEST(TestServer, RecordsHeaderLinesInOrderAndDechunksTheBody) {
    TestServer server;
    ASSERT_TRUE(server.Start());
    // Handlers may be registered after Start, since the lookup happens anew for each request. The
    // key has no query, yet it serves "/echo?x=1".
    server.Handle("/echo", [](const RecordedRequest& request) {
        TestResponse response;
        response.headerLines = {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2"};
        response.body = request.body;
        return response;
    });
    // The chunks "abc" and "de" join to "abcde", which the handler echoes, hence Content-Length 5.
    // The two Set-Cookie lines must stay separate and in order.
    const std::string answer =
        Exchange(server,
                 "POST /echo?x=1 HTTP/1.1\r\nhost: here\r\nZ-Last: 1\r\nA-First: 2\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    EXPECT_EQ(answer,
              "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n"
              "Content-Length: 5\r\nConnection: close\r\n\r\nabcde");
    // The request was stored before its answer was written, so this returns at once when the
    // exchange succeeded.
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/echo?x=1");
    EXPECT_EQ(requests[0].path(), "/echo");
    // Names keep their case and order, and the Transfer-Encoding line stays even though the stored
    // body is already de-chunked.
    EXPECT_EQ(requests[0].headerLines,
              (std::vector<std::string>{"host: here", "Z-Last: 1", "A-First: 2",
                                        "Transfer-Encoding: chunked"}));
    EXPECT_EQ(requests[0].Header("HOST"), "here");
    EXPECT_EQ(requests[0].body, "abcde");
}

TEST(TestServer, ChunkedAnswerAndUnknownPath) {
    TestServer server;
    ASSERT_TRUE(server.Start());
    server.Handle("/c", [](const RecordedRequest&) {
        TestResponse response;
        response.body = "hello";
        response.chunked = true;
        response.chunkSize = 2;
        return response;
    });
    // Five bytes in steps of 2 give chunks of 2, 2 and 1 before the zero chunk, and no
    // Content-Length appears.
    EXPECT_EQ(Exchange(server, "GET /c HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
              "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n0\r\n\r\n");
    // Neither a handler nor a fallback covers this path; 22 is the length of the expected status
    // line without its CRLF.
    EXPECT_EQ(Exchange(server, "GET /none HTTP/1.1\r\n\r\n").substr(0, 22),
              "HTTP/1.1 404 Not Found");
}

TEST(TestServer, ServesOnIpv6Loopback) {
    TestServer server;
    TestServerOptions options;
    options.address = "::1";
    // A machine without IPv6 cannot bind ::1, so a failed start skips the test here rather than
    // failing it.
    if (!server.Start(options)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    server.SetFallback([](const RecordedRequest&) {
        TestResponse response;
        response.body = "six";
        return response;
    });
    EXPECT_EQ(server.BaseUrl(), "http://[::1]:" + std::to_string(server.port()));
    const std::string answer = Exchange(server, "GET / HTTP/1.1\r\n\r\n", "::1");
    EXPECT_EQ(answer.substr(answer.size() - 3), "six");
}

TEST(TestServer, StopEndsAStalledAnswer) {
    TestServer server;
    ASSERT_TRUE(server.Start());
    server.SetFallback([](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    // A value Exchange would not return by itself, so the final check proves that the client
    // thread ran to its end.
    std::string answer = "unset";
    std::thread client([&] { answer = Exchange(server, "GET / HTTP/1.1\r\n\r\n"); });
    // Stopping only after the request is recorded makes sure that the server has read it and is
    // not still waiting for it. The result is kept and checked after the join, because leaving the
    // test early with a joinable thread would terminate the process.
    const bool arrived = server.WaitForRequests(1, std::chrono::seconds(5));
    // Stop has to come before the join: it ends the stall, whereas the client would otherwise sit
    // until its read limit.
    server.Stop();
    client.join();
    EXPECT_TRUE(arrived);
    // Empty means that not even a status line was sent before the connection ended.
    EXPECT_EQ(answer, "");
}

// An empty range stands for a request without the header, and an empty contentRange for an answer
// without one.
struct RangeCase {
    std::string range;
    int status;
    std::string contentRange;
    std::string body;
};

TEST(ServeBytes, AnswersByteRanges) {
    // The content is ten bytes whose values equal their offsets, so each expected body can be read
    // off the range. The last two cases are a start just past the end and a reversed range.
    const RangeCase cases[] = {
        {"", 200, "", "0123456789"},
        {"bytes=2-4", 206, "bytes 2-4/10", "234"},
        {"bytes=7-", 206, "bytes 7-9/10", "789"},
        {"bytes=8-99", 206, "bytes 8-9/10", "89"},
        {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=5-3", 416, "bytes */10", ""},
    };
    for (const auto& c : cases) {
        RecordedRequest request;
        if (!c.range.empty()) {
            request.headerLines.push_back("Range: " + c.range);
        }
        const TestResponse response = ServeBytes(request, "0123456789", "video/mp4");
        EXPECT_EQ(response.status, c.status) << c.range;
        EXPECT_EQ(response.body, c.body) << c.range;
        std::string contentRange;
        for (const auto& line : response.headerLines) {
            if (line.rfind("Content-Range: ", 0) == 0) {
                // 15 is the length of "Content-Range: ", leaving only the value.
                contentRange = line.substr(15);
            }
        }
        EXPECT_EQ(contentRange, c.contentRange) << c.range;
    }
}

}  // namespace
}  // namespace trelvano::testing
