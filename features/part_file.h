// A media file being written as "<name>.part" beside its final name, which it takes only once
// complete: nothing half-written ever stands under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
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

    // Creates "<folder>/<name>.part", refusing anything already there (a link included).
    // Answers 0 or the errno of the failure; EEXIST when either name is taken.
    int Create(const std::string& folder, const std::string& name);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& FinalPath() const { return finalPath_; }
    std::string PartPath() const;
    std::uint64_t Size() const { return size_; }

    // Answers 0 or the errno of the write (ENOSPC, EFBIG...).
    int Append(const std::uint8_t* data, std::size_t size);
    // Empties the file to start over.
    int Rewind();
    // Flushes, closes and renames to the final name without replacing anything there; answers 0
    // or the errno (EEXIST when the final name was taken meanwhile). A failed commit removes the
    // part.
    int Commit();
    // Closes and removes the part.
    void Discard();

  private:
    void Close() noexcept;

    int fd_ = -1;
    std::string finalPath_;
    std::uint64_t size_ = 0;
};

// Makes the folder and its parents (0755); answers 0 or the errno.
int MakeFolders(const std::string& folder);

}  // namespace trelvano
