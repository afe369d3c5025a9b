// What "保存到本地" saves: one media item, where its kind of media goes, and how a save ended.
#pragma once

#include <string>
#include <utility>

#include "text/text_types.h"

namespace trelvano {

enum class MediaKind {
    Video,
    Song,
    // Not known up front (the player's item): an audio/* answer is a song, anything else a video.
    AsServed,
};

// The folders saved media land in (UTF-8 paths), made when missing.
struct SaveFolders {
    std::string videos;
    std::string songs;
};

struct MediaSaveItem {
    MediaKind kind = MediaKind::Video;
    Text title;   // GBK, as the list or the now-playing line shows it
    Text itemId;  // the 19-digit identifier, "" when not known
    Text link;    // the row's link, resolved as playback resolves it; unused when `urls` is set
    Text urls;    // ","-joined play URLs (mirrors), when already resolved
};

struct SaveOutcome {
    enum class Result { Saved, Cancelled, Failed };
    Result result = Result::Failed;
    std::string path;  // UTF-8: the saved file when Saved
    Text reason;       // GBK: why it failed when Failed

    static SaveOutcome Saved(std::string path) { return {Result::Saved, std::move(path), {}}; }
    static SaveOutcome Cancelled() { return {Result::Cancelled, {}, {}}; }
    static SaveOutcome Failed(Text reason) { return {Result::Failed, {}, std::move(reason)}; }
};

}  // namespace trelvano
