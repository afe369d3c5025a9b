// What the X server really shows: colours read from the root window, as a screenshot sees them.
#pragma once

#include <QColor>
#include <QRect>
#include <optional>
#include <string>

namespace trelvano {

// The mean colour of `area` (screen coordinates) on `display`'s root window; nullopt when the
// server cannot be read.
std::optional<QColor> MeanScreenColour(const std::string& display, const QRect& area);

}  // namespace trelvano
