// The whole program under a private X server: closing its window ends it with exit code 0
// within two seconds, and what it remembers between runs comes back in the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "features/saving/pending_batch_store.h"
#include "features/state/custom_list_store.h"
#include "tests/app/silent_service_namespace.h"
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

// The program's environment: the test's own, but its display, and its settings, data, state,
// lock of the running copy and session bus kept in the test's folders (none when not given),
// never those of whoever runs the tests.
std::vector<std::string> ProgramEnvironment(const std::string& display,
                                            const std::string& configHome,
                                            const std::string& busAddress = "",
                                            const std::string& runtimeFolder = "") {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        bool kept = true;
        for (const char* replaced : {"DISPLAY=", "QT_QPA_PLATFORM=", "ASAN_OPTIONS=",
                                     "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "XDG_DATA_HOME=",
                                     "XDG_STATE_HOME=", "DBUS_SESSION_BUS_ADDRESS="}) {
            kept = kept && variable.rfind(replaced, 0) != 0;
        }
        if (kept) {
            environment.push_back(variable);
        }
    }
    const std::string folder = configHome.empty() ? std::string("/nonexistent") : configHome;
    environment.push_back("DISPLAY=" + display);
    environment.push_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                          (busAddress.empty() ? "unix:path=/nonexistent/bus" : busAddress));
    environment.push_back("XDG_CONFIG_HOME=" + folder);
    const std::string runtime = runtimeFolder.empty() ? configHome : runtimeFolder;
    environment.push_back("XDG_RUNTIME_DIR=" +
                          (runtime.empty() ? std::string("/nonexistent") : runtime));
    // The billboard history and the kept lists and batches too go to the test's folder.
    environment.push_back("XDG_DATA_HOME=" + folder);
    environment.push_back("XDG_STATE_HOME=" + folder + "/state");
    return environment;
}

class ProgramProcess {
  public:
    // Starts the program in a network namespace of its own, so that whatever its start-up load
    // asks for reaches nothing beyond the namespace's loopback. Its settings live under
    // `configHome` when given (its data too), and its standard error goes to `errorFile` when
    // given. It joins the session bus at `busAddress` when given, else none; its lock of the
    // running copy lives in `runtimeFolder` (the settings folder when not given), never in the
    // login's.
    bool Start(const std::string& display, const std::string& configHome = "",
               const std::string& errorFile = "", const std::string& busAddress = "",
               const std::string& runtimeFolder = "") {
        std::vector<std::string> environment =
            ProgramEnvironment(display, configHome, busAddress, runtimeFolder);
        std::vector<char*> envp;
        envp.reserve(environment.size() + 1);
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string unshare = "unshare";
        std::string network = "-n";
        std::string program = TRELVANO_PROGRAM_PATH;
        char* argv[] = {unshare.data(), network.data(), program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errorFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const bool started =
            posix_spawnp(&pid_, "unshare", &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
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

// A folder of its own for one run's settings, removed afterwards.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trelvano-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            std::filesystem::remove_all(path_);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Where the window's top-left corner is on the screen, as xdotool reports it.
std::string WindowPosition(const std::string& display, std::uint32_t window) {
    const std::string command = "DISPLAY=" + display + " xdotool getwindowgeometry " +
                                std::to_string(window) + " 2>/dev/null";
    std::string position;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return position;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text = line;
        if (const auto at = text.find("Position: "); at != std::string::npos) {
            position = text.substr(at + 10, text.find(' ', at + 10) - at - 10);
        }
    }
    pclose(pipe);
    return position;
}

struct RunResult {
    bool shown = false;
    int status = -1;  // the wait status; -1 while the program still ran
    Clock::duration closing{};
    std::string position;
};

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!XvfbServer::Installed()) {
            GTEST_SKIP() << "Xvfb is not installed, so the program's window cannot be shown";
        }
        // The test's threads leave the environment alone, so running a shell is safe here.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        if (std::system("unshare -n true >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no private network namespace can be made here, and the program must "
                            "not reach the network from a test";
        }
        ASSERT_TRUE(xvfb.Start());
        ASSERT_FALSE(configHome.path().empty());
    }

    // Starts the program, waits for its window, closes it as a window manager would and waits
    // for the end.
    RunResult RunOnce(const std::string& errorFile = "") {
        RunResult result;
        ProgramProcess program;
        if (!program.Start(xvfb.Display(), configHome.path(), errorFile)) {
            return result;
        }
        std::vector<std::uint32_t> windows;
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
        while (windows.empty() && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            windows = FindWindows(xvfb.Display(), "TrelvanoV2.5");
        }
        // The toolkit may replace the window's native counterpart once the player's picture is
        // set up, so the id is looked up again when the window has settled.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        windows = FindWindows(xvfb.Display(), "TrelvanoV2.5");
        if (windows.size() != 1) {
            return result;
        }
        result.shown = true;
        result.position = WindowPosition(xvfb.Display(), windows.front());
        if (!RequestWindowClose(xvfb.Display(), windows.front())) {
            return result;
        }
        const Clock::time_point closedAt = Clock::now();
        result.status = program.WaitForExit(std::chrono::seconds(10));
        result.closing = Clock::now() - closedAt;
        return result;
    }

    std::filesystem::path SettingsFile() const {
        return std::filesystem::path(configHome.path()) / "trelvano" / "trelvano.conf";
    }

    XvfbServer xvfb;
    TemporaryFolder configHome;
};

TEST_F(ProgramTest, ClosingTheWindowEndsItWithExitCodeZeroWithinTwoSeconds) {
    const RunResult run = RunOnce();
    ASSERT_TRUE(run.shown) << "the window did not appear";
    ASSERT_NE(run.status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_LT(run.closing, std::chrono::seconds(2));
}

// A process of a program given by its arguments, killed when the test ends.
class HelperProcess {
  public:
    explicit HelperProcess(std::vector<std::string> arguments, const std::string& outputFile = "")
        : arguments_(std::move(arguments)) {
        std::vector<char*> argv;
        for (std::string& argument : arguments_) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!outputFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~HelperProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    bool Running() const { return pid_ > 0; }

  private:
    std::vector<std::string> arguments_;
    pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A second start while the program runs ends at once with exit code 0, after asking the running
// copy over the session bus to raise its window; the running copy goes on alone.
TEST_F(ProgramTest, ASecondStartRaisesTheRunningCopyAndEnds) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread of the test changes the environment
    if (std::system("command -v dbus-daemon >/dev/null && command -v dbus-monitor >/dev/null") !=
        0) {
        GTEST_SKIP() << "dbus-daemon or dbus-monitor is missing";
    }
    const std::string socket = configHome.path() + "/bus";
    const std::string bus = "unix:path=" + socket;
    HelperProcess daemon(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
    ASSERT_TRUE(daemon.Running());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10)));

    ProgramProcess first;
    ASSERT_TRUE(first.Start(xvfb.Display(), configHome.path(), "", bus));
    ASSERT_TRUE(WaitFor([&] { return FindWindows(xvfb.Display(), "TrelvanoV2.5").size() == 1; },
                        std::chrono::seconds(60)));
    const std::string calls = configHome.path() + "/calls.txt";
    HelperProcess monitor({"dbus-monitor", "--address", bus, "type='method_call',member='Raise'"},
                          calls);
    ASSERT_TRUE(monitor.Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the monitor is listening

    ProgramProcess second;
    ASSERT_TRUE(second.Start(xvfb.Display(), configHome.path(), "", bus));
    const int status = second.WaitForExit(std::chrono::seconds(15));
    ASSERT_NE(status, -1) << "the second copy did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(WaitFor([&] { return ReadFile(calls).find("member=Raise") != std::string::npos; },
                        std::chrono::seconds(5)))
        << ReadFile(calls);
    EXPECT_EQ(first.WaitForExit(std::chrono::milliseconds(300)), -1) << "the first copy ended";
    EXPECT_EQ(FindWindows(xvfb.Display(), "TrelvanoV2.5").size(), 1u);
}

TEST_F(ProgramTest, ADamagedSettingsFileCostsOneLineOfNoteAndIsLeftAlone) {
    const std::string damaged("[player\nvolume=30\n\x00\x01", 20);
    WriteFile(SettingsFile(), damaged);
    const std::string errorFile = configHome.path() + "/stderr.txt";
    const RunResult run = RunOnce(errorFile);
    ASSERT_TRUE(run.shown) << "the window did not appear";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(SettingsFile()), damaged);

    std::istringstream errors(ReadFile(errorFile));
    std::vector<std::string> notes;
    for (std::string line; std::getline(errors, line);) {
        if (line.rfind("trelvano:", 0) == 0) {
            notes.push_back(line);
        }
    }
    ASSERT_EQ(notes.size(), 1u) << ReadFile(errorFile);
    EXPECT_EQ(notes[0], "trelvano: settings file " + SettingsFile().string() +
                            " is damaged; using the defaults");
}

TEST_F(ProgramTest, WhatOneRunRemembersTheNextRunStartsWith) {
    WriteFile(SettingsFile(),
              "[player]\nvolume=35\nmuted=true\n[playback]\nmode=1\n"
              "[window]\nleft=200\ntop=150\n");
    const RunResult run = RunOnce();
    ASSERT_TRUE(run.shown) << "the window did not appear";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.position, "200,150");
    // Written back at the end of the run: the start-up load selected the remembered mode, and
    // nothing moved.
    const std::string written = ReadFile(SettingsFile());
    for (const char* line : {"volume=35", "muted=true", "mode=1", "left=200", "top=150"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    }
}

// Runs xdotool against the program's display; true when it succeeded.
bool XdoTool(const std::string& display, const std::string& arguments) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread of the test changes the environment
    return std::system(
               ("DISPLAY=" + display + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Closing while a row's item-info request hangs on a server that never answers: the program
// ends at once with exit code 0, having written its settings, and the batch it was offered to
// finish is still on record. The row comes from the custom list kept from an earlier run, so
// no other answer is needed to reach it.
TEST_F(ProgramTest, ClosingDuringAHangingItemInfoRequestEndsItWithinASecondWithNothingLost) {
    constexpr std::uint16_t kItemInfoPort = 8443;
    constexpr std::uint16_t kOtherPort = 8444;
    const std::string other = "127.0.0.1:" + std::to_string(kOtherPort);
    WriteFile(SettingsFile(), "[service]\ncreatorHost=" + other + "\nwebApiHost=127.0.0.1:" +
                                  std::to_string(kItemInfoPort) + "\nsharePageHost=" + other +
                                  "\nshortLinkHost=" + other + "\nwebHost=" + other + "\n");
    const std::string state = configHome.path() + "/state/trelvano";
    std::filesystem::create_directories(state);
    ASSERT_EQ(CustomListStore(state).Write(
                  {{"1", "kept row", "https://www.douyin.com/video/7000000000000000001"}}),
              0);
    const std::vector<MediaSaveItem> unfinished = {
        {MediaKind::Video, "first", "7000000000000000002",
         "https://www.douyin.com/video/7000000000000000002", ""},
        {MediaKind::Video, "second", "7000000000000000003",
         "https://www.douyin.com/video/7000000000000000003", ""}};
    ASSERT_EQ(PendingBatchStore(state).Write(unfinished), 0);

    SilentServiceNamespace program({kItemInfoPort, kOtherPort});
    ASSERT_TRUE(program.Start(TRELVANO_PROGRAM_PATH,
                              ProgramEnvironment(xvfb.Display(), configHome.path())));
    // The start-up load's first request hangs too, on the other port.
    ASSERT_TRUE(program.WaitForConnection(kOtherPort, std::chrono::seconds(60)));
    std::vector<std::uint32_t> windows;
    ASSERT_TRUE(
        WaitFor([&] { return (windows = FindWindows(xvfb.Display(), "TrelvanoV2.5")).size() == 1; },
                std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the window has settled
    windows = FindWindows(xvfb.Display(), "TrelvanoV2.5");
    ASSERT_EQ(windows.size(), 1u);
    const std::string window = std::to_string(windows.front());

    // The custom list's tab (the fifth: five 12-pixel captions with 6 pixels on either side,
    // from x = 2), then the list below its rows, its first row and Return.
    ASSERT_TRUE(XdoTool(xvfb.Display(), "windowfocus --sync " + window));
    ASSERT_TRUE(XdoTool(xvfb.Display(), "mousemove --window " + window + " 326 12 click 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(XdoTool(xvfb.Display(), "mousemove --window " + window + " 260 450 click 1"));
    ASSERT_TRUE(XdoTool(xvfb.Display(), "key --delay 100 Home Return"));
    ASSERT_TRUE(program.WaitForConnection(kItemInfoPort, std::chrono::seconds(30)))
        << "the row's item-info request never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it hangs

    ASSERT_TRUE(RequestWindowClose(xvfb.Display(), windows.front()));
    const Clock::time_point closedAt = Clock::now();
    const int status = program.WaitForExit(std::chrono::seconds(10));
    const Clock::duration closing = Clock::now() - closedAt;
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(closing, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(closing).count() << " ms";
    RecordProperty(
        "closing_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(closing).count()));

    const std::string written = ReadFile(SettingsFile());
    for (const char* line : {"webApiHost=127.0.0.1:8443", "[window]", "left=", "mode="}) {
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    }
    const std::optional<std::vector<MediaSaveItem>> kept = PendingBatchStore(state).Read();
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), unfinished.size());
    for (std::size_t i = 0; i < unfinished.size(); ++i) {
        EXPECT_EQ((*kept)[i].itemId, unfinished[i].itemId);
        EXPECT_EQ((*kept)[i].title, unfinished[i].title);
    }
    EXPECT_EQ(CustomListStore(state).Read().size(), 1u);
}

}  // namespace
}  // namespace trelvano
