// A headless weston of the test's own, on a socket and runtime folder of its own; with XWayland
// when asked, for a Wayland session that also serves X11 clients.
#pragma once

#include <sys/types.h>

#include <QTemporaryDir>
#include <string>

namespace trelvano {

class WestonServer {
  public:
    WestonServer() = default;
    ~WestonServer();
    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;

    // True when weston (and Xwayland, if asked for) is on the PATH.
    static bool Installed(bool xwayland);

    // Starts it and waits (10 s at most) until it serves its socket (and XWayland its display).
    bool Start(bool xwayland);
    // For XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
    QString RuntimeDir() const { return runtime_.path(); }
    static const char* Socket() { return "trelvano-test"; }
    // ":N", for DISPLAY; empty without XWayland.
    const std::string& XDisplay() const { return display_; }

  private:
    QTemporaryDir runtime_;
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace trelvano
