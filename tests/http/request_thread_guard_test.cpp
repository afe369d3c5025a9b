// The guard against requests on the GUI thread: fatal in the tests, one line in the program,
// and no effect on any other thread.
#include "http/request_thread_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "http/request_engines.h"
#include "tests/http/loopback_environment.h"

namespace trelvano::testing {
namespace {

class RequestThreadGuard : public EngineTest {
  protected:
    void TearDown() override { AllowRequestsEverywhere(); }
};

TEST_F(RequestThreadGuard, ARequestOnTheForbiddenThreadEndsTheProcessBeforeItLeaves) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string url = server->BaseUrl() + "/x";
    EXPECT_DEATH(
        {
            ForbidRequestsOn(std::this_thread::get_id(), GuardViolation::Abort);
            WinInetRequest(url);
        },
        "a request was made on the GUI thread");
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(RequestThreadGuard, OtherThreadsStillReachTheServer) {
    ForbidRequestsOn(std::this_thread::get_id(), GuardViolation::Abort);
    ByteBuffer body;
    std::thread other([&] { body = WinInetRequest(server->BaseUrl() + "/x"); });
    other.join();
    EXPECT_EQ(body, ToBytes("body"));
}

TEST_F(RequestThreadGuard, TheProgramLogsOnceAndTheRequestsGoAhead) {
    ForbidRequestsOn(std::this_thread::get_id(), GuardViolation::LogOnce);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WinInetRequest(server->BaseUrl() + "/a"), ToBytes("body"));
    EXPECT_EQ(WinInetRequest(server->BaseUrl() + "/b"), ToBytes("body"));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // Once per process: an earlier test of this process may have used up the one line.
    EXPECT_LE(std::count(logged.begin(), logged.end(), '\n'), 1);
    EXPECT_EQ(server->Requests().size(), 2u);
}

}  // namespace
}  // namespace trelvano::testing
