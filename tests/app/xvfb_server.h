// A private X server for the tests that need real rendering; it picks a free display itself.
#pragma once

#include <sys/types.h>

#include <string>

namespace trelvano {

class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // True when an Xvfb program is on the PATH.
    static bool Installed();

    // Starts the server and waits until it accepts clients; false when it does not come up.
    bool Start();
    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace trelvano
