// The yardstick of playback: mpv's own command-line player, idle with its window open, told over
// its IPC socket to load a URL. Measures the time from that loadfile to the first frame on the
// X screen, then the player's CPU time per second of playback and its resident memory while it
// plays.
//
//   mpv_cli_yardstick URL CA_FILE RUNS [PLAY_SECONDS]
//
// Each run loads URL with "run=N" added to its query, so no run is served from the last. A first
// load warms the player up, as a program that has played before is; then it prints
// "first_frame_ms X" for every run, then for the last run "cpu_s_per_s X" (from 1 s after its
// first frame, for PLAY_SECONDS, 6 by default) and "rss_playing_kib X" (the most sampled then).
// The window is 375x667 at the screen's top left, the size of the program's video area.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/process_memory.h"
#include "bench/app/screen_change_watch.h"

namespace {

using trelvano::bench::ScreenChangeWatch;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The centre of the window, where the clip's picture is wherever it is scaled to.
constexpr trelvano::bench::ScreenRect kWatched{137, 283, 100, 100};

pid_t StartMpv(const std::string& socketPath, const std::string& caFile) {
    const std::vector<std::string> arguments = {"mpv",
                                                "--no-config",
                                                "--idle=yes",
                                                "--force-window=yes",
                                                "--geometry=375x667+0+0",
                                                "--vo=gpu",
                                                "--gpu-sw=yes",
                                                "--gpu-context=x11egl",
                                                "--ao=null",
                                                "--osc=no",
                                                "--ytdl=no",
                                                "--tls-verify=yes",
                                                "--tls-ca-file=" + caFile,
                                                "--really-quiet",
                                                "--input-ipc-server=" + socketPath};
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp("mpv", argv.data());
        _exit(127);
    }
    return pid;
}

int ConnectIpc(const std::string& socketPath) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(milliseconds(50));
    }
    return -1;
}

bool Send(int fd, const std::string& line) {
    return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::string RunUrl(const std::string& url, int run) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "run=" + std::to_string(run);
}

// CPU seconds per second of playback, and the most resident memory sampled meanwhile.
std::pair<double, long> MeasurePlayback(pid_t pid, int seconds) {
    const double cpuBefore = trelvano::bench::CpuSeconds(pid);
    const auto started = Clock::now();
    long rss = 0;
    while (Clock::now() - started < std::chrono::seconds(seconds)) {
        rss = std::max(rss, trelvano::bench::CurrentRssKib(pid));
        std::this_thread::sleep_for(milliseconds(100));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    return {(trelvano::bench::CpuSeconds(pid) - cpuBefore) / elapsed, rss};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mpv_cli_yardstick URL CA_FILE RUNS [PLAY_SECONDS]\n");
        return 2;
    }
    const std::string url = argv[1];
    const int runs = std::atoi(argv[3]);
    const int playSeconds = argc > 4 ? std::atoi(argv[4]) : 6;
    const std::string socketPath = "/tmp/mpv-yardstick-" + std::to_string(getpid()) + ".sock";
    ScreenChangeWatch watch;
    if (!watch.connected()) {
        std::fprintf(stderr, "mpv_cli_yardstick: no X server\n");
        return 1;
    }
    const pid_t mpv = StartMpv(socketPath, argv[2]);
    const int ipc = ConnectIpc(socketPath);
    int status = 0;
    for (int run = 0; ipc >= 0 && run <= runs; ++run) {
        // The idle window, black, is what the first frame must change.
        std::this_thread::sleep_for(milliseconds(1000));
        watch.TakeBaseline(kWatched);
        const auto loaded = Clock::now();
        Send(ipc, "{\"command\":[\"loadfile\",\"" + RunUrl(url, run) + "\"]}\n");
        const auto frame = watch.WaitForChange(milliseconds(10000));
        if (!frame) {
            std::fprintf(stderr, "mpv_cli_yardstick: no frame in run %d\n", run);
            status = 1;
            break;
        }
        if (run > 0) {
            std::printf("first_frame_ms %.1f\n",
                        std::chrono::duration<double, std::milli>(*frame - loaded).count());
        }
        if (run == runs) {
            std::this_thread::sleep_for(milliseconds(1000));
            const auto [cpu, rss] = MeasurePlayback(mpv, playSeconds);
            trelvano::bench::KeepSmaps(".mpv", mpv);
            std::printf("cpu_s_per_s %.3f\nrss_playing_kib %ld\n", cpu, rss);
        }
        Send(ipc, "{\"command\":[\"stop\"]}\n");
    }
    std::fflush(stdout);
    if (ipc >= 0) {
        Send(ipc, "{\"command\":[\"quit\"]}\n");
        close(ipc);
    }
    kill(mpv, SIGTERM);
    waitpid(mpv, nullptr, 0);
    unlink(socketPath.c_str());
    return ipc >= 0 ? status : 1;
}
