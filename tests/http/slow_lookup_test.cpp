// A name that takes seconds to look up holds nothing else: not the other streams of the media
// pool, not its close, not a cancelled document request. The lookup sleeps 5 s; each wait here
// must end well before that.
#include "tests/http/slow_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http/curl_transport.h"
#include "http/media_stream.h"
#include "tests/support/test_server.h"

namespace trelvano::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far below the lookup's 5 s, far above what the machine needs under load.
constexpr auto kPrompt = std::chrono::seconds(2);
// Long enough for the lookup to be under way.
constexpr auto kLookingUp = milliseconds(300);

class SlowLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestServerOptions options;
        options.keepAlive = true;
        ASSERT_TRUE(server.Start(options));
        server.SetFallback([this](const RecordedRequest& request) {
            return ServeBytes(request, media, "video/mp4");
        });
    }

    std::string SlowUrl(const std::string& path) const {
        return "http://media" + std::string(kSlowDomain) + ":" + std::to_string(server.port()) +
               path;
    }

    // How long reading `count` bytes from a fresh window of `stream` takes.
    static Clock::duration TimeAWindow(MediaStream& stream, std::uint64_t at, std::size_t count) {
        const auto started = Clock::now();
        EXPECT_TRUE(stream.Seek(at));
        std::string bytes(count, '\0');
        std::size_t got = 0;
        for (int reads = 0; reads < 1000 && got < count; ++reads) {
            const auto n = stream.Read(bytes.data() + got, count - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(got, count);
        return Clock::now() - started;
    }

    std::string media = std::string(std::size_t{300} * 1000, 'm');
    TestServer server;
};

TEST_F(SlowLookupTest, DroppingAStreamStillLookingUpHoldsNoOtherStream) {
    MediaConnectionPool pool{MediaStreamSettings{}};
    auto playing = pool.Open(server.Url("/playing.mp4"));
    EXPECT_LT(TimeAWindow(*playing, 0, 1000), kPrompt);
    auto resolving = pool.Open(SlowUrl("/resolving.mp4"));
    std::this_thread::sleep_for(kLookingUp);
    resolving.reset();
    EXPECT_LT(TimeAWindow(*playing, 200000, 1000), kPrompt);
}

TEST_F(SlowLookupTest, TheConnectLimitEndingALookupHoldsNoOtherStream) {
    MediaStreamSettings settings;
    settings.connectTimeoutMs = 200;
    MediaConnectionPool pool(settings);
    auto playing = pool.Open(server.Url("/playing.mp4"));
    EXPECT_LT(TimeAWindow(*playing, 0, 1000), kPrompt);
    auto resolving = pool.Open(SlowUrl("/resolving.mp4"));
    const auto opened = Clock::now();
    char byte = 0;
    EXPECT_EQ(resolving->Read(&byte, 1), -1);
    EXPECT_LT(Clock::now() - opened, kPrompt);
    EXPECT_LT(TimeAWindow(*playing, 200000, 1000), kPrompt);
}

TEST_F(SlowLookupTest, ThePoolClosesWhileALookupRuns) {
    auto pool = std::make_unique<MediaConnectionPool>(MediaStreamSettings{});
    auto resolving = pool->Open(SlowUrl("/resolving.mp4"));
    std::this_thread::sleep_for(kLookingUp);
    const auto closing = Clock::now();
    pool.reset();
    EXPECT_LT(Clock::now() - closing, kPrompt);
    char byte = 0;
    EXPECT_EQ(resolving->Read(&byte, 1), -1);
}

TEST_F(SlowLookupTest, ACancelledDocumentRequestReturnsWhileItsLookupRuns) {
    TransportRequest request;
    request.url = SlowUrl("/document");
    const auto started = Clock::now();
    request.cancelled = [started] { return Clock::now() - started > kLookingUp; };
    const TransportResponse response = PerformExchange(request);
    EXPECT_LT(Clock::now() - started, kPrompt);
    EXPECT_EQ(response.stage, TransportStage::Send);
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace trelvano::testing
