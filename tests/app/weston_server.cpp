// Starting and stopping the tests' headless weston.
#include "tests/app/weston_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace trelvano {

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The guard matters: kill with -1, the value before Start and after a failed fork, would signal
// every process this user may signal. Waiting for the exit also keeps weston from using its
// runtime folder while runtime_, destroyed after this body, removes it.
WestonServer::~WestonServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool WestonServer::Installed(bool xwayland) {
    return std::system(xwayland ? "command -v weston > /dev/null && command -v Xwayland > /dev/null"
                                : "command -v weston > /dev/null") == 0;
}

bool WestonServer::Start(bool xwayland) {
    const std::string log = runtime_.filePath(QStringLiteral("weston.log")).toStdString();
    const std::string socket = runtime_.filePath(QString::fromLatin1(Socket())).toStdString();
    pid_ = fork();
    if (pid_ == 0) {
        // Set in the child only, so the test's own environment stays as it was.
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        const std::string socketOption = std::string("--socket=") + Socket();
        // Without XWayland the first nullptr already ends the argument list; with it, the second
        // one does.
        execlp("weston", "weston", "--backend=headless-backend.so", socketOption.c_str(),
               "--idle-time=0", xwayland ? "--xwayland" : nullptr, nullptr);
        // Reached only when exec fails; _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    for (int tries = 0; pid_ > 0 && tries < 100; ++tries) {
        if (xwayland) {
            const std::string text = ReadFile(log);
            const auto at = text.find("xserver listening on display ");
            if (at != std::string::npos) {
                // 29 is the length of the phrase searched for, so a line ending in "display :1"
                // yields ":1".
                display_ = text.substr(at + 29, text.find('\n', at) - at - 29);
                return true;
            }
        } else if (QFileInfo::exists(QString::fromStdString(socket + ".lock")) &&
                   QFileInfo::exists(QString::fromStdString(socket))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace trelvano
