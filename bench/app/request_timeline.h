// What the service double saw of a playback run: when each item's info was asked for and when
// the media player then asked for the media, read from the double's timing log.
#pragma once

#include <string>
#include <vector>

namespace trelvano::bench {

struct ItemStart {
    // From the item-info request to the player's first request for this item's media; negative
    // when there was none.
    double latencyMs = -1;
    bool first = false;
    // The item before it had finished playing (or played nothing) when this one was asked for.
    bool afterSilence = false;
};

// Reads "MICROSECONDS METHOD TARGET" lines. A clip lasts `clipMs`: an item asked for more than
// that (plus a margin) after the previous item's media request comes after silence.
std::vector<ItemStart> ReadItemStarts(const std::string& timingLogPath, int clipMs);

// The median, the given quantile (0 to 1) and the largest of the latencies of the items chosen.
struct LatencySummary {
    int count = 0;
    double medianMs = 0;
    double quantileMs = 0;
    double maxMs = 0;
};
LatencySummary Summarise(const std::vector<ItemStart>& starts, bool first, bool afterSilence,
                         double quantile);

}  // namespace trelvano::bench
