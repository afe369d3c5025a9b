// Small state files replaced whole: a reader finds the old content or the new, never a mix.
#pragma once

#include <string>
#include <string_view>

namespace trelvano {

// Writes `bytes` to a fresh file beside `path`, flushes it to the disk, and renames it over
// `path`; the folder must exist. Answers 0 or the errno; on failure `path` is untouched and no
// temporary file is left behind.
int ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// The whole content of a file; false when it could not be read (ENOENT and others in `error`).
bool ReadSmallFile(const std::string& path, std::string& bytes, int& error);

}  // namespace trelvano
