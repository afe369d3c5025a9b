// The mean colour of what the root window shows.
#include "tests/app/x_screen.h"

#include "tests/support/x_root_image.h"

namespace trelvano {

std::optional<QColor> MeanScreenColour(const std::string& display, const QRect& area) {
    const std::optional<testing::RootPixels> image =
        testing::XRootImage(display).Read(area.x(), area.y(), area.width(), area.height());
    // Xvfb's default screen is 24 bits deep, four bytes a pixel: blue, green, red, unused.
    if (!image || image->depth != 24) {
        return std::nullopt;
    }
    const std::size_t count = image->bytes.size() / 4;
    if (count == 0) {
        return std::nullopt;
    }
    long long red = 0;
    long long green = 0;
    long long blue = 0;
    for (std::size_t i = 0; i < count; ++i) {
        blue += image->bytes[i * 4];
        green += image->bytes[i * 4 + 1];
        red += image->bytes[i * 4 + 2];
    }
    const auto mean = [count](long long sum) {
        return static_cast<int>(sum / static_cast<long long>(count));
    };
    return QColor(mean(red), mean(green), mean(blue));
}

}  // namespace trelvano
