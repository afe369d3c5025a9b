// Names of saved media files: a title made safe as one file name inside its folder.
#pragma once

#include <string>
#include <string_view>

#include "features/saving/media_save_item.h"

namespace trelvano {

// Suffix of a file still being written.
inline constexpr std::string_view kPartSuffix = ".part";

// The title (UTF-8) as a file name stem: "/", "\", NUL, control characters, invisible format
// characters (bidirectional controls, zero-width characters, U+2028/U+2029...), malformed bytes
// and the characters other file systems refuse (: * ? " < > |) become "_"; leading dots and blanks
// (hidden files, "." and "..") and trailing dots and blanks go. Can be empty.
std::string SafeFileStem(std::string_view utf8Title);

// Candidate `attempt` (0, 1, ...) for a file of this stem: "<stem><ext>", then with the item id
// "<stem> (<id>)<ext>", "<stem> (<id>) (2)<ext>"..., or without one "<stem> (2)<ext>"... The
// stem is cut at a character boundary so that the name with ".part" fits 255 bytes; an empty stem
// becomes the id, or "未命名".
std::string CandidateFileName(const std::string& stem, const std::string& itemId,
                              const std::string& extension, int attempt);

// ".mp4", ".mp3"...: from the answer's Content-Type, else from the URL's path, else by kind.
std::string MediaExtension(std::string_view contentType, std::string_view url, MediaKind kind);

// Video or Song: an AsServed item is a song when the answer is audio/*.
MediaKind ServedKind(MediaKind kind, std::string_view contentType);

}  // namespace trelvano
