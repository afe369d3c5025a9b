// One media download: mirrors in turn, resumed with Range requests when the connection breaks
// (If-Range naming the version received, so two versions of a file are never spliced),
// written to "<name>.part" and renamed only when complete and of the announced length.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "features/saving/media_fetcher.h"
#include "features/saving/media_save_item.h"

namespace trelvano {

struct DownloadHooks {
    // True once the user or the program asked the download to stop.
    std::function<bool()> cancelled;
    // Waits before a retry; answers false when cancelled meanwhile.
    std::function<bool(std::chrono::milliseconds)> pause;
    // Bytes received so far and the length the server announced; at most every 100 ms and
    // once at the end.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
    // Runs on the complete "<name>.part" just before it takes its final name; it may replace the
    // file there, but never fails the save.
    std::function<void(const std::string& partPath)> finishing;
};

// Attempts per mirror in a row that bring no progress before the next mirror is tried, and the
// attempts per mirror in all. An attempt makes progress when it brings at least
// kProgressBytes: a server that trickles a few bytes before each break (the transport cuts a
// transfer below its low-speed limit) must not hold a mirror for all its attempts.
inline constexpr int kAttemptsWithoutProgress = 4;
inline constexpr int kAttemptsPerMirror = 50;
inline constexpr std::uint64_t kProgressBytes = std::uint64_t{64} * 1024;

// The wait before retry `attempt` (1, 2, ...): 0.5 s doubling up to 4 s.
std::chrono::milliseconds RetryPause(int attempt);

// Downloads `urls` (","-joined mirrors; http and https only) into the folder of the item's kind.
// A cancelled or failed download leaves no file behind, neither final nor part.
SaveOutcome DownloadMedia(const Text& urls, const MediaSaveItem& item, const SaveFolders& folders,
                          MediaFetcher& fetcher, const DownloadHooks& hooks);

}  // namespace trelvano
