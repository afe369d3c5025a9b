// The shape every state file of the program shares: a first line naming the format, one line per
// entry with tab-separated fields written printable, and a last line with the count and a
// checksum of everything before it, so a cut or altered file never passes for a whole one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_types.h"

namespace trelvano {

// Every byte outside printable ASCII (tab and line end included) written as %XX.
std::string EscapeField(std::string_view bytes);
// nullopt when a %XX is cut or not hexadecimal.
std::optional<std::string> UnescapeField(std::string_view text);

// The whole file: `firstLine`, the entry lines (each already escaped), the sealing last line.
std::string SealRecord(std::string_view firstLine, const std::vector<std::string>& lines);
// The entry lines of a sealed file; nullopt when any part of it is not as written.
std::optional<std::vector<Text>> OpenRecord(const std::string& bytes, std::string_view firstLine);

// The content of the file at `path`: nullopt when there is none; "" stands for a file that
// could not be read, which is as untrustworthy as a damaged one.
std::optional<std::string> ReadRecordFile(const std::string& path);
// Renames a damaged file to `path` + ".damaged" and says so in one line on stderr.
void SetAsideDamaged(const std::string& path);

}  // namespace trelvano
