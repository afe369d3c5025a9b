// Starting and stopping the real proxy programs for tests.
#include "tests/support/proxy_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Runs a tinyproxy or microsocks child process on a loopback port for a test and takes it down
// again. Start clears any earlier run, makes a temporary directory, picks a port, spawns the
// program and polls until it accepts connections. Url and Log depend on the port and directory
// that Start leaves behind. Stop ends the child and deletes the directory, so the log has to be
// read before it. A failed Start keeps what it made until the next Stop, Start or destruction.
extern char** environ;

namespace trelvano::testing {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port nobody listens on right now; the program binds it a moment later.
std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    // Binding to port 0 makes the kernel choose a free port, and getsockname reads back which one.
    // A failure leaves `port` at 0, which Start treats as an error.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

bool Accepts(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

std::string MakeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvano-proxy-XXXXXX");
    // mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards.
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

}  // namespace

ProxyProgram::~ProxyProgram() {
    Stop();
}

bool ProxyProgram::Start(Kind kind, const std::string& user, const std::string& password) {
    // Without this, a second Start would overwrite pid_ and directory_, leaving the earlier child
    // running and its files on disk.
    Stop();
    kind_ = kind;
    user_ = user;
    password_ = password;
    directory_ = MakeDirectory();
    port_ = FreePort();
    if (directory_.empty() || port_ == 0) {
        return false;
    }
    if (kind_ == Kind::Tinyproxy && !WriteTinyproxyConfig()) {
        return false;
    }
    return Spawn() && WaitUntilListening();
}

bool ProxyProgram::WriteTinyproxyConfig() const {
    std::ofstream config(directory_ + "/tinyproxy.conf");
    config << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
           << "Allow 127.0.0.1\nLogLevel Connect\n";
    if (!user_.empty()) {
        config << "BasicAuth " << user_ << " " << password_ << "\n";
    }
    return static_cast<bool>(config);
}

bool ProxyProgram::Spawn() {
    const std::string port = std::to_string(port_);
    std::vector<std::string> arguments;
    if (kind_ == Kind::Tinyproxy) {
        // With -d tinyproxy stays in the foreground, so pid_ remains the process that serves; a
        // program that detached would look to waitpid as if it had ended.
        arguments = {"tinyproxy", "-d", "-c", directory_ + "/tinyproxy.conf"};
    } else {
        arguments = {"microsocks", "-i", "127.0.0.1", "-p", port};
        if (!user_.empty()) {
            arguments.insert(arguments.end(), {"-u", user_, "-P", password_});
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // These pointers refer to the strings inside `arguments`, which must not change or go away
        // before the spawn call.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = directory_ + "/output.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order they were added: descriptor 1 must already be the log file when it
    // is copied to 2, so that both outputs land there.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number and leaves the pid unspecified on failure. Resetting it
    // keeps the rule that a positive pid_ means a child still to be reaped.
    if (spawned != 0) {
        pid_ = -1;
    }
    return pid_ > 0;
}

bool ProxyProgram::WaitUntilListening() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (Accepts(port_)) {
            return true;
        }
        int status = 0;
        // WNOHANG returns 0 while the child runs. Once it returns the pid, the child is reaped,
        // and pid_ must be cleared so that Stop does not signal an id the system may reuse.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it ended: not installed, or it refused its configuration
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On timeout the child may still be running, so pid_ is kept for Stop to end it.
    return false;
}

void ProxyProgram::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        // The child is ours alone and is reaped here once, so its id is never reused under us.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                // SIGKILL cannot be caught or ignored, so this wait may block; it reaps the child,
                // which would otherwise remain a zombie.
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        // The error_code overload reports failures without throwing, which matters because the
        // destructor comes through here. The directory goes after the child, which has its log
        // open in it.
        std::filesystem::remove_all(directory_, ignored);
        directory_.clear();
    }
}

std::string ProxyProgram::Url() const {
    const std::string scheme = kind_ == Kind::Tinyproxy ? "http://" : "socks5h://";
    const std::string credentials = user_.empty() ? "" : user_ + ":" + password_ + "@";
    return scheme + credentials + "127.0.0.1:" + std::to_string(port_);
}

std::string ProxyProgram::Log() const {
    // Holds the child's standard output and error together. If the file cannot be opened, as after
    // Stop, the result is an empty string.
    std::ifstream log(directory_ + "/output.log");
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
}

}  // namespace trelvano::testing
