// The record of the works saved into a folder, kept in that folder beside the media as a small
// text file a person can read, edit or delete to save everything again.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "text/text_types.h"

namespace trelvano {

// The record's file name inside the folder. Saved media never start with a dot, so it cannot
// clash with one of them.
inline constexpr char kSavedWorksIndexName[] = ".trelvano-saved";

// A work id the index takes: digits only, as the service's ids are. Anything else is never
// recorded nor looked up, so it can never name or reach a file.
bool IsWorkId(std::string_view id);

class SavedWorksIndex {
  public:
    // Reads the record of `folder` (UTF-8 path); a missing file is an empty record, and lines
    // that do not read as "<id><TAB><file name>" are passed over. A record that is there but
    // cannot be read (EIO, EACCES, ELOOP, EFBIG, not a regular file...) is left exactly as it is:
    // the index then records nothing, so that it never writes over what it could not read.
    explicit SavedWorksIndex(std::string folder);

    // The errno that kept the record from being read; 0 when it was read or is missing.
    int ReadError() const { return readError_; }

    // True when the work is recorded and its file is still in the folder: a file removed by
    // hand counts as not saved.
    bool IsSaved(const Text& workId) const;
    // Writes what is not yet on disk, then ends.
    ~SavedWorksIndex();
    SavedWorksIndex(const SavedWorksIndex&) = delete;
    SavedWorksIndex& operator=(const SavedWorksIndex&) = delete;

    // Records the work as saved under `fileName` (a name inside the folder) and rewrites the file
    // atomically; answers 0 or the errno. An invalid id or name records nothing and answers
    // EINVAL; a record that could not be read is not touched, and its ReadError() is answered.
    int Record(const Text& workId, const std::string& fileName);
    // The same, written by a thread of the index's own, so a save goes on while the disk works;
    // records that come meanwhile are written together. False for an invalid id or name, or a
    // record that could not be read.
    bool RecordSoon(const Text& workId, const std::string& fileName);
    // Waits until every record made so far is on disk; answers 0 or the errno of the last write.
    int Flush();

    const std::string& Folder() const { return folder_; }
    std::string FilePath() const;

  private:
    std::string ContentsLocked() const;
    void WriteWhenAsked();

    const std::string folder_;
    int readError_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> files_;  // work id -> file name
    bool unwritten_ = false;                    // files_ holds more than the file
    bool writing_ = false;
    bool stopping_ = false;
    int lastError_ = 0;
    std::thread writer_;  // started by the first record
};

}  // namespace trelvano
