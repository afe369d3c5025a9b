// Writing, sealing and checking the program's state files.
#include "features/files/state_record.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "features/files/atomic_file.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

// Turns entry lines into one checksummed text and back, refusing text that doesn't match its seal.
// SealRecord ends the text with a line holding the entry count and a hash of all before it;
// OpenRecord recomputes both before giving the entries back. Fields pass through EscapeField
// first, so a tab or line end inside one can't be mistaken for a separator. A file that
// ReadRecordFile can't read comes back as "", which OpenRecord refuses like a damaged one.
constexpr char kLastLineStart[] = "end\t";
constexpr char kDamagedSuffix[] = ".damaged";

std::uint64_t Checksum(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : bytes) {
        // Without the unsigned cast, a byte from 0x80 up could sign-extend where char is signed
        // and change the hash between platforms.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

// Zero-padded to 16 digits, so OpenRecord can compare hashes as text; the 17th char is the
// terminator.
std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Lowercase digits answer -1, since EscapeField writes only uppercase ones.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string EscapeField(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // '%' is escaped too, or UnescapeField would take it for the start of a code: "a b%"
        // becomes "a%20b%25".
        if (byte > 0x20 && byte < 0x7F && c != '%') {
            out += c;
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        }
    }
    return out;
}

std::optional<std::string> UnescapeField(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        if (at + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexDigit(text[at + 1]);
        const int low = HexDigit(text[at + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return out;
}

std::string SealRecord(std::string_view firstLine, const std::vector<std::string>& lines) {
    std::string body = std::string(firstLine) + "\n";
    for (const std::string& line : lines) {
        body += line + "\n";
    }
    return body + kLastLineStart + std::to_string(lines.size()) + "\t" + Hex(Checksum(body)) + "\n";
}

std::optional<std::vector<Text>> OpenRecord(const std::string& bytes, std::string_view firstLine) {
    const std::size_t lastLine = bytes.rfind(kLastLineStart);
    // The marker must open a line of its own, and the final line end must be there, so a file cut
    // by even one byte is refused.
    if (lastLine == std::string::npos || (lastLine > 0 && bytes[lastLine - 1] != '\n') ||
        !bytes.ends_with('\n')) {
        return std::nullopt;
    }
    const std::string body = bytes.substr(0, lastLine);
    const std::vector<Text> end =
        SplitText(bytes.substr(lastLine, bytes.size() - lastLine - 1), "\t");
    if (end.size() != 3 || end[2] != Hex(Checksum(body))) {
        return std::nullopt;
    }
    std::vector<Text> lines = SplitText(body, "\n");
    if (lines.empty() || lines.front() != firstLine || !lines.back().empty()) {
        return std::nullopt;
    }
    // The body "F\na\nb\n" splits into F, a, b and an empty tail; dropping both ends leaves 2
    // entries to match the sealed count. An entry holding a raw line end would split in two and
    // fail here.
    lines.pop_back();
    lines.erase(lines.begin());
    if (end[1] != std::to_string(lines.size())) {
        return std::nullopt;
    }
    return lines;
}

std::optional<std::string> ReadRecordFile(const std::string& path) {
    std::string bytes;
    int error = 0;
    if (!ReadSmallFile(path, bytes, error)) {
        if (error == ENOENT) {
            return std::nullopt;
        }
        bytes.clear();
    }
    return bytes;
}

void SetAsideDamaged(const std::string& path) {
    const std::string damaged = path + kDamagedSuffix;
    const bool setAside = std::rename(path.c_str(), damaged.c_str()) == 0;
    std::fprintf(stderr, "trelvano: %s is damaged and was not used%s%s\n", path.c_str(),
                 setAside ? "; it is kept as " : "", setAside ? damaged.c_str() : "");
}

}  // namespace trelvano
