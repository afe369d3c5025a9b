// The pixels the X server really shows, read from its root window as a screenshot reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvano::testing {

struct RootPixels {
    // 24 on Xvfb's default screen: four bytes a pixel, blue, green, red, unused.
    int depth = 0;
    std::vector<std::uint8_t> bytes;
};

class XRootImage {
  public:
    // Connects to `display` ("" for DISPLAY) and takes the root window of its screen.
    explicit XRootImage(const std::string& display = "");
    ~XRootImage();
    XRootImage(const XRootImage&) = delete;
    XRootImage& operator=(const XRootImage&) = delete;

    bool connected() const;
    // The rectangle (screen coordinates) as shown now; nothing when the server cannot be read.
    std::optional<RootPixels> Read(int x, int y, int width, int height) const;

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace trelvano::testing
