// The whole program under a private X server: closing its window ends it with exit code 0
// within two seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/x11_close_request.h"
#include "tests/app/xvfb_server.h"

extern char** environ;

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;

// The ids of the shown top-level windows whose title holds `title`. The player's picture is a
// native child window that carries the program's name as its title too, and it must not be the
// one asked to close.
std::vector<std::uint32_t> FindWindows(const std::string& display, const std::string& title) {
    const std::string command = "DISPLAY=" + display +
                                " xdotool search --onlyvisible --maxdepth 1 --name '" + title +
                                "' 2>/dev/null";
    std::vector<std::uint32_t> windows;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return windows;
    }
    unsigned long id = 0;
    while (std::fscanf(pipe, "%lu", &id) == 1) {
        windows.push_back(static_cast<std::uint32_t>(id));
    }
    pclose(pipe);
    return windows;
}

class ProgramProcess {
  public:
    // Starts the program in a network namespace of its own, so that whatever its start-up load
    // asks for reaches nothing beyond the namespace's loopback.
    bool Start(const std::string& display) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            if (variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                variable.rfind("ASAN_OPTIONS=", 0) != 0) {
                environment.push_back(variable);
            }
        }
        environment.push_back("DISPLAY=" + display);
        environment.push_back("QT_QPA_PLATFORM=xcb");
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string unshare = "unshare";
        std::string network = "-n";
        std::string program = TRELVANO_PROGRAM_PATH;
        char* argv[] = {unshare.data(), network.data(), program.data(), nullptr};
        return posix_spawnp(&pid_, "unshare", nullptr, nullptr, argv, envp.data()) == 0;
    }

    // The exit status once the program has ended within `limit`; -1 while it still runs.
    int WaitForExit(std::chrono::milliseconds limit) {
        const Clock::time_point deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    ~ProgramProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

TEST(Program, ClosingTheWindowEndsItWithExitCodeZeroWithinTwoSeconds) {
    if (!XvfbServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed, so the program's window cannot be shown";
    }
    if (std::system("unshare -n true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no private network namespace can be made here, and the program must not "
                        "reach the network from a test";
    }
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start());
    ProgramProcess program;
    ASSERT_TRUE(program.Start(xvfb.Display()));

    std::vector<std::uint32_t> windows;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (windows.empty() && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        windows = FindWindows(xvfb.Display(), "TrelvanoV2.5");
    }
    ASSERT_FALSE(windows.empty()) << "the window did not appear";
    // The toolkit may replace the window's native counterpart once the player's picture is set
    // up, so the id is looked up again when the window has settled.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    windows = FindWindows(xvfb.Display(), "TrelvanoV2.5");
    ASSERT_EQ(windows.size(), 1u);

    ASSERT_TRUE(RequestWindowClose(xvfb.Display(), windows.front()));
    const Clock::time_point closedAt = Clock::now();
    const int status = program.WaitForExit(std::chrono::seconds(10));
    const auto took = Clock::now() - closedAt;
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace trelvano
