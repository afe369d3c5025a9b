// Realistic documents of the service, made for tests: billboards, item and music info, user posts.
#pragma once

#include <string>

namespace trelvano::testing {

// Items with a known shape in the double.
inline constexpr const char* kItemThreeUrls = "7300000000000000001";  // three play URLs, 10 s
// Any other item id answers one play URL and a length of 3 s.
inline constexpr const char* kItemChinese = "7300000000000000002";      // Chinese text and emoji
inline constexpr const char* kItemWithoutList = "7300000000000000009";  // no "item_list"
inline constexpr const char* kMusicId = "6900000000000000001";

// Billboard documents (UTF-8 JSON) with `entries` entries, media links pointing at `webHost`.
// Oddities on purpose: hot topics entry 1 has an empty "extra_list" and entry 3 none at all;
// the video entry 2 has no "author"; the song entry 2 has no "duration".
std::string BillboardJson(int billboardType, int entries);

// The 19-digit item id that the link of billboard entry `index` carries.
std::string BillboardItemId(int billboardType, int index);

// Item info for `itemId`; play URLs point at `mediaBase` ("https://host:port"). Items without a
// shape of their own last `durationMs`, and `urlTail` is appended to their one play URL.
std::string ItemInfoJson(const std::string& itemId, const std::string& mediaBase,
                         int durationMs = 3000, const std::string& urlTail = "");

// Music info whose one play URL points at `mediaBase`.
std::string MusicInfoJson(const std::string& musicId, const std::string& mediaBase);

// One page of a user's posts: entries `first` to `first + count - 1` of the user's works.
std::string UserPostsJson(const std::string& nickname, int first, int count,
                          const std::string& maxCursor, bool hasMore);

// The 19-digit id of work `index` of the listed users.
std::string WorkId(int index);

}  // namespace trelvano::testing
