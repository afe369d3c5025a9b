// The works of a batch not yet saved, kept on disk while it runs, so that a batch cut short by
// closing the program or a crash can be offered again at the next start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/saving/media_save_item.h"

namespace trelvano {

class PendingBatchStore {
  public:
    // Keeps its file in `folder` (UTF-8), made when first written.
    explicit PendingBatchStore(std::string folder);

    std::string FilePath() const;
    // Where a damaged file is set aside.
    std::string DamagedPath() const;

    // Replaces the file atomically with these works (only those with a valid work id are kept:
    // the id is what a later start resolves them by). Answers 0 or the errno.
    int Write(const std::vector<MediaSaveItem>& works) const;
    // The works of the file; nullopt when there is none. A file that does not read back whole
    // is set aside under DamagedPath() with a note on stderr, and reads as none.
    std::optional<std::vector<MediaSaveItem>> Read() const;
    void Remove() const;

  private:
    const std::string folder_;
};

}  // namespace trelvano
