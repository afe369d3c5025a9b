// Labels written into a saved media file: its title, author, date, source and description.
#pragma once

#include <cstddef>
#include <string>

namespace trelvano {

// UTF-8 texts; empty ones are left out of the file.
struct MediaTags {
    std::string title;
    std::string artist;
    std::string date;         // "YYYY-MM-DD"
    std::string comment;      // the link the item came from
    std::string description;  // the item's own text
};

// The longest a label may be, in characters: a title of 20,000 characters is cut to this.
inline constexpr std::size_t kLongestTag = 1000;

// Rewrites the MP4 or MP3 file at `path` with `tags` (cleaned and capped first), its streams
// copied as they are. The new file is made beside it and replaces it only once complete, so on
// any failure the file stays exactly as it was. Answers "" on success, else why it was kept.
std::string WriteMediaTags(const std::string& path, const MediaTags& tags);

}  // namespace trelvano
