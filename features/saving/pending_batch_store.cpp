// The queue file, a sealed state record: one line per work (kind, id, title and link).
#include "features/saving/pending_batch_store.h"

#include <unistd.h>

#include "features/files/atomic_file.h"
#include "features/files/part_file.h"
#include "features/files/state_record.h"
#include "features/saving/saved_works_index.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

// Turns a batch's remaining works into tab-separated lines under a versioned first line, and back
// again. Write seals the lines and replaces the file in one go; Read unseals them and accepts
// either every line or none. A file that fails to parse is moved aside, so the next Read does not
// meet it again. The letter, field count and escaping used by Write must match what ReadWork
// expects.
constexpr char kFileName[] = "unfinished-saves";
constexpr char kDamagedSuffix[] = ".damaged";
constexpr char kFirstLine[] = "trelvano unfinished saves 1";

// These letters are stored on disk, so changing one makes existing files unreadable; KindOf is the
// inverse and has to change along with it.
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

// The whole field must match, so an empty one or "VS" answers nullopt and the file counts as
// damaged.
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

// Splits before unescaping, so a tab within a title, written escaped, does not add a field.
// Exactly four fields are required: three or five mean the line is not one that Write made.
std::optional<MediaSaveItem> ReadWork(const Text& line) {
    const std::vector<Text> fields = SplitText(line, "\t");
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const std::optional<MediaKind> kind = KindOf(fields[0]);
    std::optional<std::string> title = UnescapeField(fields[2]);
    std::optional<std::string> link = UnescapeField(fields[3]);
    // The id is held to the same test as in Write, so a line that fails it cannot have come from
    // there.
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
    std::optional<std::vector<Text>> lines = OpenRecord(bytes, kFirstLine);
    if (!lines) {
        return std::nullopt;
    }
    // A record without lines gives an empty list, which differs from nullopt: the file is sound
    // but names no works.
    std::vector<MediaSaveItem> works;
    for (const Text& line : *lines) {
        std::optional<MediaSaveItem> work = ReadWork(line);
        if (!work) {
            return std::nullopt;
        }
        works.push_back(std::move(*work));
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
    std::vector<std::string> lines;
    for (const MediaSaveItem& work : works) {
        if (IsWorkId(work.itemId)) {
            lines.push_back(std::string(1, KindLetter(work.kind)) + "\t" + work.itemId + "\t" +
                            EscapeField(work.title) + "\t" + EscapeField(work.link));
        }
    }
    // Runs before the replacement because the folder may not exist yet; its errno goes straight to
    // the caller and the file is not touched.
    if (const int error = MakeFolders(folder_); error != 0) {
        return error;
    }
    return ReplaceFileAtomically(FilePath(), SealRecord(kFirstLine, lines));
}

std::optional<std::vector<MediaSaveItem>> PendingBatchStore::Read() const {
    const std::optional<std::string> bytes = ReadRecordFile(FilePath());
    // Nothing to parse, so nothing is set aside either.
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<std::vector<MediaSaveItem>> works = ParseFile(*bytes);
    if (!works) {
        SetAsideDamaged(FilePath());
    }
    return works;
}

void PendingBatchStore::Remove() const {
    ::unlink(FilePath().c_str());
}

}  // namespace trelvano
