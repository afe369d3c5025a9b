// The custom list's file, a sealed state record: one line per row (number, title, link).
#include "features/state/custom_list_store.h"

#include <unistd.h>

#include <cerrno>

#include "features/files/atomic_file.h"
#include "features/files/part_file.h"
#include "features/files/state_record.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

// Turns the rows of the custom list into a sealed record on disk and back. Write escapes the three
// texts of a row, joins them with tabs, seals the lines and replaces the file; Read opens the
// record and undoes those steps in reverse. One bad line rejects the whole file, which is then set
// aside instead of being read in part.
constexpr char kFileName[] = "custom-list";
constexpr char kFirstLine[] = "trelvano custom list 1";

std::optional<CustomListRow> ReadRow(const Text& line) {
    // Splitting comes before unescaping, so a tab that unescaping brings back into a title cannot
    // change the field count.
    const std::vector<Text> fields = SplitText(line, "\t");
    if (fields.size() != 3) {
        return std::nullopt;
    }
    std::optional<std::string> number = UnescapeField(fields[0]);
    std::optional<std::string> title = UnescapeField(fields[1]);
    std::optional<std::string> link = UnescapeField(fields[2]);
    if (!number || !title || !link) {
        return std::nullopt;
    }
    return CustomListRow{std::move(*number), std::move(*title), std::move(*link)};
}

std::optional<std::vector<CustomListRow>> ParseFile(const std::string& bytes) {
    const std::optional<std::vector<Text>> lines = OpenRecord(bytes, kFirstLine);
    if (!lines) {
        return std::nullopt;
    }
    std::vector<CustomListRow> rows;
    for (const Text& line : *lines) {
        std::optional<CustomListRow> row = ReadRow(line);
        // Returning the rows read so far would pass a shortened list off as complete, and the next
        // Write would make the loss permanent.
        if (!row) {
            return std::nullopt;
        }
        rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace

CustomListStore::CustomListStore(std::string folder) : folder_(std::move(folder)) {}

std::string CustomListStore::FilePath() const {
    return folder_ + "/" + kFileName;
}

int CustomListStore::Write(const std::vector<CustomListRow>& rows) const {
    if (rows.empty()) {
        // ENOENT counts as success because the file is already absent, as wanted; otherwise saving
        // an empty list twice would report an error the second time.
        return ::unlink(FilePath().c_str()) == 0 || errno == ENOENT ? 0 : errno;
    }
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const CustomListRow& row : rows) {
        lines.push_back(EscapeField(row.number) + "\t" + EscapeField(row.title) + "\t" +
                        EscapeField(row.link));
    }
    if (const int error = MakeFolders(folder_); error != 0) {
        return error;
    }
    return ReplaceFileAtomically(FilePath(), SealRecord(kFirstLine, lines));
}

std::vector<CustomListRow> CustomListStore::Read() const {
    const std::optional<std::string> bytes = ReadRecordFile(FilePath());
    if (!bytes) {
        return {};
    }
    std::optional<std::vector<CustomListRow>> rows = ParseFile(*bytes);
    // nullopt means damaged, while a whole record without lines gives an empty vector and its file
    // stays in place.
    if (!rows) {
        SetAsideDamaged(FilePath());
        return {};
    }
    return std::move(*rows);
}

}  // namespace trelvano
