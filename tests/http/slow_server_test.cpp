// Servers that send a byte now and then: a document request ends at its deadline, any transfer
// below the low-speed limit counts as broken, and a cancel or the closing window ends either
// sooner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http/curl_transport.h"
#include "http/transport_settings.h"
#include "tests/http/engine_choice.h"
#include "tests/http/loopback_environment.h"
#include "tests/support/transfer_limits.h"

namespace trelvano::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Each byte comes well inside any stall limit; the whole body would take 8 s.
constexpr auto kByteEvery = std::chrono::milliseconds(100);
constexpr std::size_t kBodyBytes = 80;
constexpr std::size_t kShortBodyBytes = 15;
constexpr long kShortDeadlineMs = 1500;
// Well past the short limits, well short of the whole trickle.
constexpr auto kEndedByLimit = std::chrono::milliseconds(4000);

class SlowServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = StartServer(false);
        server->SetFallback([](const RecordedRequest& request) {
            TestResponse response;
            response.body =
                std::string(request.path() == "/short" ? kShortBodyBytes : kBodyBytes, 'x');
            response.trickleEvery = kByteEvery;
            return response;
        });
    }
    void TearDown() override { gCancelRequested = false; }

    std::unique_ptr<TestServer> server;
};

// The engines' own time-outs (2 s here) are never reached: every byte resets them.
TEST_F(SlowServerTest, DocumentRequestsEndAtTheirDeadline) {
    ShortTransferLimits limits(kShortDeadlineMs, 0, 0);
    for (Engine engine : kAllEngines) {
        HttpRequestOptions options;
        options.timeoutSeconds = 2;
        const auto started = Clock::now();
        const ByteBuffer body = RunEngine(engine, server->Url("/slow"), options);
        const auto took = Clock::now() - started;
        EXPECT_GE(took, std::chrono::milliseconds(kShortDeadlineMs)) << EngineName(engine);
        EXPECT_LT(took, kEndedByLimit) << EngineName(engine);
        EXPECT_LT(body.size(), kBodyBytes) << EngineName(engine);
    }
}

TEST_F(SlowServerTest, TransferBelowTheLowSpeedLimitBreaksOffWithoutADeadline) {
    // 10 bytes a second against a limit of 100 over half a second; a download has no deadline.
    ShortTransferLimits limits(0, 100, 500);
    TransportRequest request;
    request.url = server->Url("/slow");
    request.stallTimeoutMs = 500;
    std::size_t received = 0;
    request.bodySink = [&received](const std::uint8_t*, std::size_t size) {
        received += size;
        return true;
    };
    const auto started = Clock::now();
    const TransportResponse response = PerformExchange(request);
    EXPECT_LT(Clock::now() - started, kEndedByLimit);
    EXPECT_EQ(response.stage, TransportStage::ReadBody);
    EXPECT_LT(received, kBodyBytes);
}

TEST_F(SlowServerTest, FastEnoughTransferIsNotCut) {
    // 10 bytes a second against a limit of 5, judged every 300 ms.
    ShortTransferLimits limits(0, 5, 300);
    TransportRequest request;
    request.url = server->Url("/short");
    request.stallTimeoutMs = 300;
    const TransportResponse response = PerformExchange(request);
    EXPECT_EQ(response.stage, TransportStage::Completed);
    EXPECT_EQ(response.body.size(), kShortBodyBytes);
}

// The caller's cancel (a superseded load) and the closing window end the request long before
// its deadline.
TEST_F(SlowServerTest, CancelAndClosingEndItSooner) {
    ShortTransferLimits limits(60000, 0, 0);
    std::atomic<bool> superseded{false};
    const std::function<void()> cancels[] = {
        [&superseded] { superseded = true; },
        [] { gCancelRequested = true; },
    };
    for (const auto& cancel : cancels) {
        HttpRequestOptions options;
        options.cancelled = [&superseded] { return superseded.load(); };
        for (Engine engine : kAllEngines) {
            superseded = false;
            gCancelRequested = false;
            std::thread canceller([&cancel] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel();
            });
            const auto started = Clock::now();
            const ByteBuffer body = RunEngine(engine, server->Url("/slow"), options);
            const auto took = Clock::now() - started;
            canceller.join();
            EXPECT_LT(took, std::chrono::milliseconds(2000)) << EngineName(engine);
            EXPECT_LT(body.size(), kBodyBytes) << EngineName(engine);
        }
    }
}

}  // namespace
}  // namespace trelvano::testing
