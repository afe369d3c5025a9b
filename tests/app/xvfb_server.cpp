// Starting and stopping a private Xvfb.
#include "tests/app/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace trelvano {

namespace {
constexpr int kStartLimitMilliseconds = 10000;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool XvfbServer::Installed() {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the two usual folders; a set but empty one finds nothing.
    std::string_view rest = path == nullptr ? "/usr/bin:/bin" : path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string directory(rest.substr(0, colon));
        if (!directory.empty() && access((directory + "/Xvfb").c_str(), X_OK) == 0) {
            return true;
        }
        // After the last folder there is no colon, and the empty rest ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

bool XvfbServer::Start() {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    // -displayfd makes the server choose a free display and write its number once it is ready.
    std::string displayFd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd",  displayFd,   "-screen",
                                     "0",    "1024x768x24", "-nolisten", "tcp"};
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server needs only the write end, which it inherits under the number given in displayFd.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the test's copy of the write end closed, a server that dies early ends the pipe, and
    // read returns 0 at once instead of poll running into its limit.
    close(fds[1]);
    if (spawned != 0) {
        // A failed spawn leaves the pid unspecified, and the destructor must not signal a stray
        // process.
        pid_ = -1;
        close(fds[0]);
        return false;
    }
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    // The limit applies to each wait for a byte. Reading "7" and a newline leaves "7", which
    // becomes ":7".
    while (poll(&readable, 1, kStartLimitMilliseconds) == 1 && read(fds[0], &c, 1) == 1 &&
           c != '\n') {
        number += c;
    }
    close(fds[0]);
    // No digit came before the pipe ended or the wait ran out; pid_ stays set, so the destructor
    // still stops and reaps the process.
    if (number.empty()) {
        return false;
    }
    display_ = ":" + number;
    return true;
}

}  // namespace trelvano
