// The last-run file, a sealed state record of one line: list, id, mode, position, title, link.
#include "features/state/last_run_store.h"

#include <unistd.h>

#include <charconv>
#include <vector>

#include "features/files/atomic_file.h"
#include "features/files/part_file.h"
#include "features/files/state_record.h"
#include "features/saving/saved_works_index.h"
#include "features/ui/window_roles.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

// Keeps one playback run on disk as a single line of tab-separated fields. Write joins and seals
// the line and replaces the file; Read opens it, has ParseFile check every field, and acts on the
// verdict: return the run, set the file aside, or remove it. The list is stored as a word from one
// table, which serves both directions.
constexpr char kFileName[] = "last-run";
constexpr char kFirstLine[] = "trelvano last run 1";
// Must match the fields Write joins; ParseFile also picks them by position, so adding or moving
// one means changing all three places together.
constexpr int kFields = 6;

// Lists are written by what they show, so that the file does not depend on control names.
struct ListName {
    ListControl list;
    const char* name;
};
// These words are part of the file format: after renaming one, a file holding the old word reads
// as UnknownList and is removed.
constexpr ListName kListNames[] = {
    {kVideoList, "videos"},       {kHotTopicsList, "hot-topics"}, {kRisingTopicsList, "rising"},
    {kHotSongsList, "hot-songs"}, {kCustomList, "custom"},        {kUserWorksList, "user-works"},
};

const char* NameOf(ListControl list) {
    for (const ListName& entry : kListNames) {
        if (entry.list == list) {
            return entry.name;
        }
    }
    // No table entry has an empty name, so a list missing from the table would be written but not
    // recognised when read back.
    return "";
}

std::optional<ListControl> ListNamed(std::string_view name) {
    for (const ListName& entry : kListNames) {
        if (name == entry.name) {
            return entry.list;
        }
    }
    return std::nullopt;
}

std::optional<int> NonNegative(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be a number: "42" gives 42, while "42a" stops early, "" has no digits,
    // "-3" is below zero and a value too large for int reports an error.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

enum class Verdict { Whole, Damaged, UnknownList };

// The run of a whole file's one line, or why there is none.
Verdict ParseFile(const std::string& bytes, RememberedRun& run) {
    const std::optional<std::vector<Text>> lines = OpenRecord(bytes, kFirstLine);
    if (!lines || lines->size() != 1) {
        return Verdict::Damaged;
    }
    const std::vector<Text> fields = SplitText(lines->front(), "\t");
    if (fields.size() != kFields) {
        return Verdict::Damaged;
    }
    const std::optional<int> mode = NonNegative(fields[2]);
    const std::optional<int> position = NonNegative(fields[3]);
    std::optional<std::string> title = UnescapeField(fields[4]);
    std::optional<std::string> link = UnescapeField(fields[5]);
    if (!IsWorkId(fields[1]) || !mode || !position || !title || !link) {
        return Verdict::Damaged;
    }
    // Looked up last, so UnknownList means that everything else in the line was valid; a line with
    // a bad field as well counts as Damaged.
    const std::optional<ListControl> list = ListNamed(fields[0]);
    if (!list) {
        return Verdict::UnknownList;
    }
    // The braces follow the member order of RememberedRun, not the field order of the file, where
    // mode and position come before title and link.
    run = {*list, fields[1], std::move(*title), std::move(*link), *mode, *position};
    return Verdict::Whole;
}

}  // namespace

LastRunStore::LastRunStore(std::string folder) : folder_(std::move(folder)) {}

std::string LastRunStore::FilePath() const {
    return folder_ + "/" + kFileName;
}

int LastRunStore::Write(const RememberedRun& run) const {
    // Only title and link are escaped, being free text in which a tab or line break would upset
    // the split into fields.
    const std::string line = std::string(NameOf(run.list)) + "\t" + run.itemId + "\t" +
                             std::to_string(run.mode) + "\t" + std::to_string(run.positionMs) +
                             "\t" + EscapeField(run.title) + "\t" + EscapeField(run.link);
    if (const int error = MakeFolders(folder_); error != 0) {
        return error;
    }
    return ReplaceFileAtomically(FilePath(), SealRecord(kFirstLine, {line}));
}

std::optional<RememberedRun> LastRunStore::Read() const {
    const std::optional<std::string> bytes = ReadRecordFile(FilePath());
    if (!bytes) {
        return std::nullopt;
    }
    RememberedRun run;
    switch (ParseFile(*bytes, run)) {
        case Verdict::Whole:
            return run;
        case Verdict::Damaged:
            SetAsideDamaged(FilePath());
            break;
        case Verdict::UnknownList:
            // The record is intact but names a list that cannot be offered, so it is dropped
            // instead of being kept as damaged.
            Remove();
            break;
    }
    return std::nullopt;
}

void LastRunStore::Remove() const {
    ::unlink(FilePath().c_str());
}

}  // namespace trelvano
