// Media streams against real servers on loopback: what goes on the wire (ranges, agent, one
// connection for many requests), what is refused (other schemes, a redirect to a file,
// an untrusted certificate), the low-speed limit, cancelling, and the proxy variables.
#include "http/media_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "tests/http/loopback_environment.h"
#include "tests/support/proxy_program.h"
#include "tests/support/proxy_variables.h"

namespace trelvano::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The tests open streams from a MediaConnectionPool against a server that keeps its own record of
// requests and connections, then check both sides: the bytes and results the stream gave, and what
// the server saw. ReadUpTo is the shared read loop, and PlayLikeAnMp4 adds a player's seeks to it.
// The fixture's fallback serves one block of bytes under any path, so a test names paths freely
// and registers a handler just where it needs a different answer.
constexpr char kAgent[] = "TestAgent/1.0 (media)";

// The fixed seed gives the same bytes in each run, and their irregular pattern makes a window
// delivered from the wrong offset show up in a comparison.
std::string MediaBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// Compares without printing the bytes: where they first differ, and the sizes.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
    if (got == expected) {
        return ::testing::AssertionSuccess();
    }
    // The four-iterator form stops at the end of the shorter string, so a cut-off read reports its
    // own length: "abc" against "abcd" differs at 3.
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
           << "got " << got.size() << " bytes, expected " << expected.size()
           << ", first difference at " << (differ.first - got.begin());
}

MediaStreamSettings Settings() {
    MediaStreamSettings settings;
    settings.userAgent = kAgent;
    return settings;
}

// Reads up to `count` bytes, or to the end or a failure; the bytes read, and the last result.
std::pair<std::string, std::int64_t> ReadUpTo(MediaStream& stream, std::size_t count) {
    std::string out;
    char buffer[8192];
    std::int64_t result = 0;
    // The last result tells why the loop ended: positive when count was reached, 0 at the end of
    // the media, negative on failure. A count of 0 reads nothing and gives 0.
    while (out.size() < count) {
        // Never asks for more than is still wanted: for 10000 bytes, a full first read of 8192
        // leaves 1808 for the next.
        result = stream.Read(buffer, std::min(sizeof buffer, count - out.size()));
        if (result <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(result));
    }
    return {out, result};
}

class MediaStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestServerOptions options;
        options.certFile = TrustedCertificates().certFile();
        options.keyFile = TrustedCertificates().keyFile();
        // Without keep-alive the server could not show several requests arriving on one
        // connection.
        options.keepAlive = true;
        ASSERT_TRUE(server.Start(options));
        server.SetFallback([this](const RecordedRequest& request) {
            return ServeBytes(request, media, "video/mp4");
        });
    }

    // An empty string stands for a request without the header, assuming Header gives one; the
    // order is that of the server's record.
    std::vector<std::string> RangesAsked() const {
        std::vector<std::string> ranges;
        for (const auto& request : server.Requests()) {
            ranges.push_back(request.Header("Range"));
        }
        return ranges;
    }

    // Declared before the server so that it is destroyed after it, since the fallback handler
    // reads it through this. At 300000 bytes it spans several 65536-byte windows.
    std::string media = MediaBytes(std::size_t{300} * 1000);
    TestServer server;
};

// An MP4 with its index at the end is read as a player reads it: the head, then the index,
// then everything from the head on.
std::string PlayLikeAnMp4(MediaStream& stream, std::size_t total) {
    std::string out = ReadUpTo(stream, 4000).first;
    EXPECT_TRUE(stream.Seek(total - 2000));
    const std::string tail = ReadUpTo(stream, 2000).first;
    EXPECT_TRUE(stream.Seek(48));
    // Asks for more than the bytes left after 48, so the loop must run into the end and return 0.
    const auto [rest, last] = ReadUpTo(stream, total);
    EXPECT_EQ(last, 0) << "the end of the file";
    // The last 2000 bytes come from the separate tail read, so both seeks are checked. For 300000
    // bytes: 48 + (299952 - 2000) + 2000 = 300000.
    return out.substr(0, 48) + rest.substr(0, rest.size() - 2000) + tail;
}

TEST_F(MediaStreamTest, ReadsSeeksAndTellsTheSizeThroughRanges) {
    MediaConnectionPool pool(Settings());
    auto stream = pool.Open(server.Url("/clip.mp4"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Size(), static_cast<std::int64_t>(media.size()));
    EXPECT_TRUE(SameBytes(PlayLikeAnMp4(*stream, media.size()), media));
    // Past the end, and back into the middle.
    EXPECT_TRUE(stream->Seek(media.size()));
    // Seeking to exactly the size is allowed and reads as the end, not as a failure; the seek
    // after it shows that the end does not stick.
    char byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 0);
    EXPECT_TRUE(stream->Seek(150000));
    EXPECT_TRUE(SameBytes(ReadUpTo(*stream, 10).first, media.substr(150000, 10)));

    const auto ranges = RangesAsked();
    // Just the first three windows are pinned. A window is 65536 bytes, so from 48 it runs to 48 +
    // 65535 = 65583, while the one from 298000 is clipped at the last byte, 299999. Size() adds no
    // request of its own ahead of them.
    ASSERT_GE(ranges.size(), 4u);
    EXPECT_EQ(ranges[0], "bytes=0-65535");
    EXPECT_EQ(ranges[1], "bytes=298000-299999");
    EXPECT_EQ(ranges[2], "bytes=48-65583");
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.Header("User-Agent"), kAgent);
        EXPECT_EQ(request.method, "GET");
    }
}

TEST_F(MediaStreamTest, ItemsAfterOneAnotherShareOneConnection) {
    MediaConnectionPool pool(Settings());
    for (const char* path : {"/first.mp4", "/second.mp4", "/third.mp4"}) {
        // The stream dies at the end of each round, before the next path is opened, which lets the
        // next item take over its connection.
        auto stream = pool.Open(server.Url(path));
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(SameBytes(PlayLikeAnMp4(*stream, media.size()), media)) << path;
    }
    // Four per item at least: head, index, the window from 48, and more to get past 65583.
    EXPECT_GE(server.Requests().size(), 3u * 4u);
    EXPECT_EQ(server.Connections(), 1u);
    // A switch in the middle of an item drops its window; the next item may need a new one.
    auto left = pool.Open(server.Url("/left.mp4"));
    EXPECT_TRUE(SameBytes(ReadUpTo(*left, 1000).first, media.substr(0, 1000)));
    // Dropped with most of its window unread. The count runs from the server's start, so the limit
    // of 2 below allows one new connection in all.
    left.reset();
    auto after = pool.Open(server.Url("/after.mp4"));
    EXPECT_TRUE(SameBytes(ReadUpTo(*after, media.size()).first, media));
    EXPECT_LE(server.Connections(), 2u);
}

TEST_F(MediaStreamTest, AServerWithoutRangesStillSeeks) {
    // Sends the whole file from byte 0 whatever range was asked, with no Content-Range.
    server.SetFallback([this](const RecordedRequest&) {
        TestResponse response;
        response.body = media;
        return response;
    });
    MediaConnectionPool pool(Settings());
    auto stream = pool.Open(server.Url("/whole.mp4"));
    EXPECT_EQ(stream->Size(), static_cast<std::int64_t>(media.size()));
    // The stream itself has to discard the first 200000 bytes; the read then ends after the
    // remaining 100000.
    EXPECT_TRUE(stream->Seek(200000));
    EXPECT_TRUE(SameBytes(ReadUpTo(*stream, media.size()).first, media.substr(200000)));
}

// An answer that goes on past the range it announced: the bytes after it are not the file's,
// whatever the framing says, and the window ends where its Content-Range does.
TEST_F(MediaStreamTest, NoByteBeyondTheAnnouncedRangeReachesThePlayer) {
    server.Handle("/ten.mp4", [](const RecordedRequest&) {
        TestResponse response;
        response.status = 206;
        response.reason = "Partial Content";
        response.headerLines = {"Content-Range: bytes 0-9/10"};
        // Ten real bytes, then 65536 that lie outside the announced range.
        response.body = "0123456789" + std::string(std::size_t{64} * 1024, 'x');
        return response;
    });
    // Every window cut short of what was asked, and padded past its Content-Range.
    server.SetFallback([this](const RecordedRequest& request) {
        TestResponse response = ServeBytes(request, media, "video/mp4");
        const std::size_t sent = response.body.size();
        response.body.resize(std::min<std::size_t>(sent, 50000));
        // Dropping the six characters of "bytes=" and putting "bytes " in front keeps the digits
        // at index 6. For "bytes=0-65535" the dash is at 7, first is 0, and the header becomes
        // "bytes 0-49999/300000".
        const std::string range = "bytes " + request.Header("Range").substr(6);
        const auto dash = range.find('-');
        const std::size_t first = std::stoull(range.substr(6, dash - 6));
        // Replaces the last header line, so it relies on ServeBytes putting Content-Range there.
        response.headerLines.back() = "Content-Range: " + range.substr(0, dash + 1) +
                                      std::to_string(first + response.body.size() - 1) + "/" +
                                      std::to_string(media.size());
        // Must follow the header, which is computed from the unpadded size. The stream has to go
        // on at 50000, not at 65536 or 55000.
        response.body += std::string(5000, '!');
        return response;
    });
    MediaConnectionPool pool(Settings());
    auto ten = pool.Open(server.Url("/ten.mp4"));
    EXPECT_EQ(ten->Size(), 10);
    const auto [bytes, last] = ReadUpTo(*ten, 100000);
    EXPECT_TRUE(SameBytes(bytes, "0123456789"));
    EXPECT_EQ(last, 0);

    auto padded = pool.Open(server.Url("/padded.mp4"));
    // The extra byte makes the read go on to the end, where stray padding would show.
    EXPECT_TRUE(SameBytes(ReadUpTo(*padded, media.size() + 1).first, media));
}

TEST_F(MediaStreamTest, OnlyHttpAndHttpsAreSpoken) {
    MediaConnectionPool pool(Settings());
    for (const char* url :
         {"file:///etc/passwd", "FILE:///etc/passwd", "smb://host/share/a.mp4",
          "rtsp://127.0.0.1/a", "ftp://127.0.0.1/a.mp4", "/etc/passwd", "data:,x", "", "https://",
          "https:///etc/passwd", "https://127.0.0.1/a b.mp4", "https://127.0.0.1/a.mp4\n",
          "http://user@/x.mp4", "https://127.0.0.1:0/a.mp4"}) {
        // The check and Open must agree. Besides foreign schemes the list covers a missing host, a
        // raw space or newline, and port 0.
        EXPECT_FALSE(IsPlayableMediaUrl(url)) << url;
        EXPECT_EQ(pool.Open(url), nullptr) << url;
    }
    for (const char* url : {"HTTPS://127.0.0.1:1/a.mp4", "http://[::1]:8080/v?x=1#t",
                            "https://v3-web.example.com/video/tos/x/?a=1&b=%20"}) {
        EXPECT_TRUE(IsPlayableMediaUrl(url)) << url;
    }
    // Open hands out a stream without waiting for a connection to succeed; such trouble is left
    // for Read to report.
    EXPECT_NE(pool.Open("HTTPS://127.0.0.1:1/a.mp4"), nullptr);

    // Neither may a redirect lead to a local file.
    server.Handle("/moved.mp4", RedirectTo("file:///etc/passwd"));
    // The first address is acceptable, so the refusal shows up in the read and the size instead of
    // in Open.
    auto moved = pool.Open(server.Url("/moved.mp4"));
    const auto [bytes, last] = ReadUpTo(*moved, 100);
    EXPECT_EQ(last, -1);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(moved->Size(), -1);
}

TEST_F(MediaStreamTest, ErrorPagesAndUntrustedServersFail) {
    server.Handle("/gone.mp4", [](const RecordedRequest&) {
        TestResponse response;
        response.status = 404;
        response.reason = "Not Found";
        response.body = "not found";
        return response;
    });
    MediaConnectionPool pool(Settings());
    auto gone = pool.Open(server.Url("/gone.mp4"));
    // The error page's text must not come out as media: no bytes, just the failure.
    EXPECT_EQ(ReadUpTo(*gone, 100), std::make_pair(std::string(), std::int64_t{-1}));

    // A second CA that is not the one in the installed settings, so its server's certificate
    // cannot be verified.
    CertificateRequest otherCa;
    auto untrusted = TestCertificates::Generate(otherCa);
    ASSERT_TRUE(untrusted.has_value());
    auto stranger = StartServer(true, &*untrusted);
    stranger->SetFallback(Answer(media));
    auto refused = pool.Open(stranger->Url("/clip.mp4"));
    EXPECT_EQ(ReadUpTo(*refused, 100).second, -1);
    // Verification fails during the handshake, before any HTTP request is sent.
    EXPECT_TRUE(stranger->Requests().empty());
}

TEST_F(MediaStreamTest, ATrickleEndsAtTheLowSpeedLimit) {
    // 300 bytes at 20 bytes a second: 15 s without the limit.
    const std::string small = media.substr(0, 300);
    server.Handle("/slow.mp4", [small](const RecordedRequest& request) {
        TestResponse response = ServeBytes(request, small, "video/mp4");
        response.trickleEvery = milliseconds(50);
        return response;
    });
    MediaStreamSettings settings = Settings();
    // The trickle of 20 bytes a second stays far under this limit, so one second of it should be
    // enough to end the transfer.
    settings.lowSpeedBytesPerSecond = 1000;
    settings.lowSpeedSeconds = 1;
    MediaConnectionPool pool(settings);
    auto stream = pool.Open(server.Url("/slow.mp4"));
    const auto started = Clock::now();
    const auto [bytes, last] = ReadUpTo(*stream, media.size());
    EXPECT_EQ(last, -1);
    // 150 bytes would take 7.5 s at that pace, so fewer means the transfer was cut short.
    EXPECT_LT(bytes.size(), 150u);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

TEST_F(MediaStreamTest, CancelEndsAWaitingReadAtOnce) {
    server.Handle("/silent.mp4", [](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    MediaConnectionPool pool(Settings());
    auto stream = pool.Open(server.Url("/silent.mp4"));
    auto waiting = std::async(std::launch::async, [&stream] {
        char buffer[100];
        return stream->Read(buffer, sizeof buffer);
    });
    // Cancelling waits until the request has arrived, and the timeout after it proves that the
    // read is really blocked.
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(waiting.wait_for(milliseconds(200)), std::future_status::timeout);
    const auto cancelled = Clock::now();
    stream->Cancel();
    // Checked before get(), which would block for as long as the read does.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), -1);
    EXPECT_LT(Clock::now() - cancelled, milliseconds(500));
    // Cancelling is final: the stream takes no new position and knows no size.
    EXPECT_FALSE(stream->Seek(0));
    EXPECT_EQ(stream->Size(), -1);

    // A pool that goes ends the waits of its streams too.
    auto other = std::make_unique<MediaConnectionPool>(Settings());
    auto orphan = other->Open(server.Url("/silent.mp4"));
    // Size() has to wait here, since the server never sends the headers that would tell it.
    auto orphanWait = std::async(std::launch::async, [&orphan] { return orphan->Size(); });
    // The count includes the first stream's request, hence 2.
    ASSERT_TRUE(server.WaitForRequests(2, std::chrono::seconds(5)));
    // The stream outlives its pool, and its pending call must still return -1.
    other.reset();
    ASSERT_EQ(orphanWait.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(orphanWait.get(), -1);
}

TEST_F(MediaStreamTest, HttpsProxyVariableLeadsThroughTinyproxy) {
    ProxyProgram tinyproxy;
    ASSERT_TRUE(tinyproxy.Start(ProxyProgram::Kind::Tinyproxy, "pu", "pp"));
    const ProxyVariables variables({{"https_proxy", tinyproxy.Url()}});
    MediaConnectionPool pool(Settings());
    auto stream = pool.Open(server.Url("/clip.mp4"));
    EXPECT_TRUE(SameBytes(PlayLikeAnMp4(*stream, media.size()), media));
    // Correct bytes alone would also pass over a direct connection; the proxy's log shows the
    // tunnel was used.
    EXPECT_NE(tinyproxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(server.port())),
              std::string::npos)
        << tinyproxy.Log();
}

TEST_F(MediaStreamTest, SocksProxyIsNeverGoneAround) {
    ProxyProgram microsocks;
    ASSERT_TRUE(microsocks.Start(ProxyProgram::Kind::Microsocks, "su", "sp"));
    const ProxyVariables variables({{"all_proxy", microsocks.Url()}});
    {
        // The scope closes this pool and its proxied connection, so the later pool has to connect
        // afresh.
        MediaConnectionPool pool(Settings());
        auto stream = pool.Open(server.Url("/clip.mp4"));
        EXPECT_TRUE(SameBytes(ReadUpTo(*stream, media.size()).first, media));
    }
    // Taken before the proxy stops: an unchanged count afterwards shows that the failed read did
    // not reach the server directly.
    const std::size_t served = server.Requests().size();
    microsocks.Stop();
    MediaConnectionPool pool(Settings());
    auto stream = pool.Open(server.Url("/clip.mp4"));
    EXPECT_EQ(ReadUpTo(*stream, 100).second, -1);
    EXPECT_EQ(server.Requests().size(), served);
}

}  // namespace
}  // namespace trelvano::testing
