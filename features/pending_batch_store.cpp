// The queue file: a first line naming the format, one line per work (kind, id, title and link
// with every byte outside printable ASCII written as %XX), and a last line with the count and a
// checksum of everything before it, so a cut or altered file never passes for a whole one.
#include "features/pending_batch_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "features/atomic_file.h"
#include "features/part_file.h"
#include "features/saved_works_index.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

constexpr char kFileName[] = "unfinished-saves";
constexpr char kDamagedSuffix[] = ".damaged";
// ParseFile compares this line whole, so changing it makes every queue file already on disk count
// as damaged.
constexpr char kFirstLine[] = "trelvano unfinished saves 1";
constexpr char kLastLineStart[] = "end\t";

std::uint64_t Checksum(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : bytes) {
        // The cast keeps bytes above 0x7F from being sign-extended into the upper bits of the
        // hash. The product wraps at 64 bits, as FNV-1a expects.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

std::string Hex(std::uint64_t value) {
    // Sixteen digits and the terminating zero. The width is fixed, so 255 gives
    // "00000000000000ff"; ParseFile compares this text, not the number.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Tab and newline separate fields and lines in the file, so neither may survive in a title or
// link. "a b%" becomes "a%20b%25"; escaping "%" itself is what makes Unescape exact.
std::string Escape(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Upper case only, as Escape writes it: "%2f" is refused where "%2F" is read.
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        // Two characters must follow the "%". "%4" fails here (0 + 2 >= 2), while "%41" passes and
        // gives 4 * 16 + 1 = 65, "A".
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

// The letters are part of the file format and must match those in KindOf.
char KindLetter(MediaKind kind) {
    switch (kind) {
        case MediaKind::Video:
            return 'V';
        case MediaKind::Song:
            return 'S';
        case MediaKind::AsServed:
            break;
    }
    return 'A';
}

std::optional<MediaKind> KindOf(std::string_view letter) {
    if (letter == "V") {
        return MediaKind::Video;
    }
    if (letter == "S") {
        return MediaKind::Song;
    }
    if (letter == "A") {
        return MediaKind::AsServed;
    }
    return std::nullopt;
}

std::optional<MediaSaveItem> ReadWork(const Text& line) {
    const std::vector<Text> fields = SplitText(line, "\t");
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const std::optional<MediaKind> kind = KindOf(fields[0]);
    // Decoding comes after the split, so a "%09" in a title turns back into a tab without adding a
    // fifth field.
    std::optional<std::string> title = Unescape(fields[2]);
    std::optional<std::string> link = Unescape(fields[3]);
    if (!kind || !IsWorkId(fields[1]) || !title || !link) {
        return std::nullopt;
    }
    MediaSaveItem item;
    item.kind = *kind;
    item.itemId = fields[1];
    item.title = std::move(*title);
    item.link = std::move(*link);
    return item;
}

// The works of a whole file; nullopt when any part of it is not as written.
std::optional<std::vector<MediaSaveItem>> ParseFile(const std::string& bytes) {
    // The search runs from the end, and the match must begin a line. Titles and links can't
    // contain the marker, since their tabs are escaped.
    const std::size_t lastLine = bytes.rfind(kLastLineStart);
    if (lastLine == std::string::npos || (lastLine > 0 && bytes[lastLine - 1] != '\n') ||
        !bytes.ends_with('\n')) {
        return std::nullopt;
    }
    const std::string body = bytes.substr(0, lastLine);
    // The final newline is left out, so "end\t2\t<checksum>" splits into three fields and the
    // checksum compares equal.
    const std::vector<Text> end =
        SplitText(bytes.substr(lastLine, bytes.size() - lastLine - 1), "\t");
    if (end.size() != 3 || end[2] != Hex(Checksum(body))) {
        return std::nullopt;
    }
    std::vector<Text> lines = SplitText(body, "\n");
    // The body ends in a newline, so its split must end with an empty piece.
    if (lines.empty() || lines.front() != kFirstLine || !lines.back().empty()) {
        return std::nullopt;
    }
    std::vector<MediaSaveItem> works;
    // Skips the format line and the empty last piece: two works make four pieces, of which 1 and 2
    // are read. A file without works gives an empty vector, not nullopt.
    for (std::size_t at = 1; at + 1 < lines.size(); ++at) {
        std::optional<MediaSaveItem> work = ReadWork(lines[at]);
        if (!work) {
            return std::nullopt;
        }
        works.push_back(std::move(*work));
    }
    if (end[1] != std::to_string(works.size())) {
        return std::nullopt;
    }
    return works;
}

}  // namespace

PendingBatchStore::PendingBatchStore(std::string folder) : folder_(std::move(folder)) {}

std::string PendingBatchStore::FilePath() const {
    return folder_ + "/" + kFileName;
}

std::string PendingBatchStore::DamagedPath() const {
    return FilePath() + kDamagedSuffix;
}

int PendingBatchStore::Write(const std::vector<MediaSaveItem>& works) const {
    std::string body = std::string(kFirstLine) + "\n";
    std::size_t count = 0;
    for (const MediaSaveItem& work : works) {
        // ReadWork refuses a whole file over one bad id, so such a work is left out here. `count`
        // covers only the lines written, as ParseFile checks it against what it reads.
        if (!IsWorkId(work.itemId)) {
            continue;
        }
        body += std::string(1, KindLetter(work.kind)) + "\t" + work.itemId + "\t" +
                Escape(work.title) + "\t" + Escape(work.link) + "\n";
        ++count;
    }
    if (const int error = MakeFolders(folder_); error != 0) {
        return error;
    }
    const std::string last =
        std::string(kLastLineStart) + std::to_string(count) + "\t" + Hex(Checksum(body)) + "\n";
    return ReplaceFileAtomically(FilePath(), body + last);
}

// nullopt stands both for no file and for a damaged one; an empty vector means a whole file that
// lists no works.
std::optional<std::vector<MediaSaveItem>> PendingBatchStore::Read() const {
    std::string bytes;
    int error = 0;
    if (!ReadSmallFile(FilePath(), bytes, error)) {
        // A file that doesn't exist is the ordinary case and passes without a message. Other read
        // errors go on with no bytes, which ParseFile refuses, so the file is set aside below.
        if (error == ENOENT) {
            return std::nullopt;
        }
        bytes.clear();  // unreadable: as untrustworthy as a damaged one
    }
    std::optional<std::vector<MediaSaveItem>> works = ParseFile(bytes);
    if (!works) {
        // Moving the file away keeps the next Write from replacing it. An earlier damaged copy is
        // replaced by this one; if the move fails, the message leaves out where it was kept.
        const bool setAside = std::rename(FilePath().c_str(), DamagedPath().c_str()) == 0;
        std::fprintf(stderr, "trelvano: %s is damaged and was not used%s%s\n", FilePath().c_str(),
                     setAside ? "; it is kept as " : "", setAside ? DamagedPath().c_str() : "");
    }
    return works;
}

void PendingBatchStore::Remove() const {
    ::unlink(FilePath().c_str());
}

}  // namespace trelvano
