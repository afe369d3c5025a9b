// A media file being written as "<name>.part" beside its final name, which it takes only once
// complete: nothing half-written ever stands under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace trelvano {

class PartFile {
  public:
    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&& other) noexcept;
    // An uncommitted file is removed.
    ~PartFile();

    // Creates "<folder>/<name>.part", refusing anything already there (a link included), save a
    // part that no save writes any more and that has stood unchanged for a few seconds: that one
    // a crash left, and it is removed. Answers 0 or the errno of the failure; EEXIST when either
    // name is taken.
    int Create(const std::string& folder, const std::string& name);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& FinalPath() const { return finalPath_; }
    std::string PartPath() const;
    std::uint64_t Size() const { return size_; }

    // Answers 0 or the errno of the write (ENOSPC, EFBIG...).
    int Append(const std::uint8_t* data, std::size_t size);
    // Empties the file to start over.
    int Rewind();
    // Flushes, renames to the final name without replacing anything there, makes the rename
    // durable (the folder is flushed too) and closes. When that
    // name was taken meanwhile, `nextName` offers further names in the same folder in turn ("" when
    // it has none left) and the first free one is taken, so a finished download is never thrown
    // away for a namesake. Answers 0 or the errno (EEXIST when no name was free). A failed commit
    // removes the part.
    int Commit(const std::function<std::string()>& nextName = {});
    // Closes and removes the part.
    void Discard();

  private:
    void Close() noexcept;

    int fd_ = -1;
    std::string folder_;
    std::string finalPath_;
    std::string partPath_;
    std::uint64_t size_ = 0;
};

// rename() that never replaces: fails with EEXIST when `to` is taken, on every file system
// (RENAME_NOREPLACE, else a hard link, else RenameOverClaimedName). Answers 0 or the errno.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// The rename of a part for file systems that neither rename without replacing nor link (vfat,
// exfat): `to` is claimed by an exclusive create, then `from` is renamed over that claim, so a
// file made there by anyone else is never replaced. Answers 0 or the errno, EEXIST when `to` is
// taken. `claimed` runs between the two steps (for tests).
int RenameOverClaimedName(const std::string& from, const std::string& to,
                          const std::function<void()>& claimed = {});

// Makes the folder and its parents (0755); answers 0 or the errno.
int MakeFolders(const std::string& folder);

}  // namespace trelvano
