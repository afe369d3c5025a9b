// The index file: a comment line, then one "<id>\t<file name>\n" line per saved work, UTF-8.
#include "features/saving/saved_works_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "features/files/atomic_file.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

// Keeps a map of work id to file name in memory and mirrors it to one file in the folder. The
// constructor loads the map; RecordSoon changes it and wakes a single writer thread, which
// replaces the file with a full copy of the map. Flush waits for that thread, and the destructor
// lets it finish before joining it. mutex_ guards the map and the flags, and changed_ signals both
// new work and finished writes. A read error found at construction turns recording off for the
// object's whole life.
constexpr std::size_t kLongestWorkId = 32;

constexpr char kHeading[] =
    "# trelvano: works saved in this folder, one per line: work id, tab, file name.\n"
    "# Delete this file to save them all again.\n";

// A plain name inside the folder: no separator, no control character, not "." or "..".
bool IsFileNameInside(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool IsWorkId(std::string_view id) {
    return !id.empty() && id.size() <= kLongestWorkId &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

SavedWorksIndex::SavedWorksIndex(std::string folder) : folder_(std::move(folder)) {
    std::string bytes;
    int error = 0;
    if (!ReadSmallFile(FilePath(), bytes, error)) {
        // Only a missing file is an ordinary empty start. Any other error is kept in readError_,
        // which Record and RecordSoon test before they touch the map.
        if (error != ENOENT) {
            readError_ = error;
            std::fprintf(stderr,
                         "trelvano: the record %s could not be read (%s); it is kept as it is\n",
                         FilePath().c_str(), std::generic_category().message(error).c_str());
        }
        return;
    }
    for (const Text& line : SplitText(bytes, "\n")) {
        const std::size_t tab = line.find('\t');
        // Passes over the heading lines and the empty piece after the last line break.
        if (line.starts_with('#') || tab == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, tab);
        const std::string name = line.substr(tab + 1);
        // The file can be edited by hand, so its names get the same test as new ones: "../x" is
        // dropped, and so is a name with a second tab, a control character. When an id is listed
        // twice, the later line wins.
        if (IsWorkId(id) && IsFileNameInside(name)) {
            files_[id] = name;
        }
    }
}

std::string SavedWorksIndex::FilePath() const {
    return folder_ + "/" + kSavedWorksIndexName;
}

bool SavedWorksIndex::IsSaved(const Text& workId) const {
    if (!IsWorkId(workId)) {
        return false;
    }
    std::string name;
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(workId);
        if (it == files_.end()) {
            return false;
        }
        // Copied so that the file check below runs without the lock and a slow disk does not hold
        // up RecordSoon or the writer.
        name = it->second;
    }
    return IsRegularFile(folder_ + "/" + name);
}

SavedWorksIndex::~SavedWorksIndex() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the writer cannot miss it between testing its condition and
        // going to sleep, which would leave the join waiting forever.
        stopping_ = true;
    }
    changed_.notify_all();
    // No thread exists when nothing was recorded. Otherwise the join must come before the members
    // go, since the writer uses them.
    if (writer_.joinable()) {
        writer_.join();
    }
}

int SavedWorksIndex::Record(const Text& workId, const std::string& fileName) {
    if (readError_ != 0) {
        return readError_;
    }
    return RecordSoon(workId, fileName) ? Flush() : EINVAL;
}

bool SavedWorksIndex::RecordSoon(const Text& workId, const std::string& fileName) {
    if (readError_ != 0 || !IsWorkId(workId) || !IsFileNameInside(fileName)) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        files_[workId] = fileName;
        unwritten_ = true;
        // Tested and started under the lock, so two first records arriving together start one
        // thread. The new thread waits for the lock before it reads anything.
        if (!writer_.joinable()) {
            writer_ = std::thread([this] { WriteWhenAsked(); });
        }
    }
    changed_.notify_all();
    return true;
}

int SavedWorksIndex::Flush() {
    std::unique_lock lock(mutex_);
    // Both flags are needed: unwritten_ is cleared as soon as the writer takes its copy, while
    // writing_ stays set until the disk work is over.
    changed_.wait(lock, [this] { return !unwritten_ && !writing_; });
    return lastError_;
}

void SavedWorksIndex::WriteWhenAsked() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return unwritten_ || stopping_; });
        // Pending records are looked at before stopping_, so a record made just before destruction
        // still gets its write.
        if (!unwritten_) {
            return;  // stopping, and everything is written
        }
        // Cleared before the write, not after, so a record that arrives during it sets the flag
        // again and causes another round. If B and C come while A is being written, the second
        // write holds all three.
        unwritten_ = false;
        writing_ = true;
        const std::string contents = ContentsLocked();
        lock.unlock();
        // One writer, so the file never goes back to an older content.
        const int error = ReplaceFileAtomically(FilePath(), contents);
        lock.lock();
        writing_ = false;
        // Holds the latest write's result only, so a later write that succeeds sets it back to 0.
        lastError_ = error;
        changed_.notify_all();
    }
}

// The caller holds mutex_. Lines come out in the map's text order, so id "10" stands before "9".
std::string SavedWorksIndex::ContentsLocked() const {
    std::string text = kHeading;
    for (const auto& [id, name] : files_) {
        text.append(id).append("\t").append(name).append("\n");
    }
    return text;
}

}  // namespace trelvano
