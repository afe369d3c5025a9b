// Small state files replaced whole: a reader finds the old content or the new, never a mix.
#pragma once

#include <string>
#include <string_view>

namespace trelvano {

// Writes `bytes` to a fresh file beside `path`, flushes it to the disk, and renames it over
// `path`; the folder must exist. Answers 0 or the errno; on failure `path` is untouched and no
// temporary file is left behind.
int ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// The same for a file that must not exist yet: the temporary file is renamed without replacing
// anything. Answers 0 or the errno; EEXIST when `path` is taken, which is then left as it is.
int CreateFileAtomically(const std::string& path, std::string_view bytes);

// The whole content of a regular file; false when it could not be read (ENOENT and others in
// `error`). Anything but a regular file (a FIFO, a device, a folder) is refused with a note on
// stderr, and a link is never followed.
bool ReadSmallFile(const std::string& path, std::string& bytes, int& error);

}  // namespace trelvano
