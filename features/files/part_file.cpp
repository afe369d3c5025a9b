// The .part file over POSIX calls: exclusive creation, whole writes, a rename that never
// replaces.
#include "features/files/part_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace trelvano {
namespace {

// Seconds a part must have stood unchanged and unlocked before it counts as left by a crash.
constexpr std::time_t kStaleAfter = 2;

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Creates the part and locks it at once: the lock tells a live part from one a crash left.
int CreateLocked(const std::string& partPath) {
    const int fd =
        ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::flock(fd, LOCK_EX | LOCK_NB);
    }
    return fd;
}

// Removes a part nobody writes: a save that ended in a crash, or a program killed. A part in
// the making holds its lock (another copy of the program included), and one that was just
// created may not hold it yet, so only an unlocked part that has not changed for a while goes.
// Answers whether it went.
bool RemoveIfStale(const std::string& partPath) {
    const int fd = ::open(partPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat opened {};
    struct stat named {};
    const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                       S_ISREG(opened.st_mode) &&
                       ::time(nullptr) - opened.st_mtime >= kStaleAfter &&
                       ::lstat(partPath.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
                       named.st_dev == opened.st_dev;
    const bool removed = stale && ::unlink(partPath.c_str()) == 0;
    ::close(fd);
    return removed;
}

// fsync of the folder: a rename lives in the folder's own blocks, and without this a power cut
// may bring back the part under its old name.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// File systems without RENAME_NOREPLACE get a hard link and an unlink; those without links
// (vfat, exfat) a claimed name.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) {
        return errno;
    }
    return RenameOverClaimedName(from, to);
}

int RenameOverClaimedName(const std::string& from, const std::string& to,
                          const std::function<void()>& claimed) {
    // An exclusive create is atomic where a look followed by a rename is not: a file made in
    // between would be replaced.
    const int claim =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (claim < 0) {
        return errno;
    }
    ::close(claim);
    if (claimed) {
        claimed();
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      finalPath_(std::move(other.finalPath_)),
      partPath_(std::move(other.partPath_)),
      size_(other.size_) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    if (this != &other) {
        Discard();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
        finalPath_ = std::move(other.finalPath_);
        partPath_ = std::move(other.partPath_);
        size_ = other.size_;
    }
    return *this;
}

PartFile::~PartFile() {
    Discard();
}

std::string PartFile::PartPath() const {
    return partPath_;
}

int PartFile::Create(const std::string& folder, const std::string& name) {
    Discard();
    const std::string finalPath = folder + "/" + name;
    if (Exists(finalPath)) {
        return EEXIST;
    }
    const std::string partPath = finalPath + ".part";
    int fd = CreateLocked(partPath);
    int error = fd < 0 ? errno : 0;
    if (error == EEXIST && RemoveIfStale(partPath)) {
        fd = CreateLocked(partPath);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        return error;
    }
    fd_ = fd;
    folder_ = folder;
    finalPath_ = finalPath;
    partPath_ = partPath;
    size_ = 0;
    return 0;
}

int PartFile::Append(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        size_ += static_cast<std::uint64_t>(written);
    }
    return 0;
}

int PartFile::Rewind() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        return errno;
    }
    size_ = 0;
    return 0;
}

int PartFile::Commit(const std::function<std::string()>& nextName) {
    if (::fsync(fd_) != 0) {
        return errno;
    }
    // Closed only once renamed: the part keeps its lock, so that no one takes it for stale.
    int renamed = RenameWithoutReplacing(partPath_, finalPath_);
    while (renamed == EEXIST && nextName) {
        const std::string name = nextName();
        if (name.empty()) {
            break;
        }
        finalPath_ = folder_ + "/" + name;
        renamed = RenameWithoutReplacing(partPath_, finalPath_);
    }
    const int fd = std::exchange(fd_, -1);
    if (renamed != 0) {
        ::unlink(partPath_.c_str());
        ::close(fd);
        return renamed;
    }
    SyncFolder(folder_);
    // Whatever close may still report was settled by the fsync above.
    ::close(fd);
    return 0;
}

void PartFile::Discard() {
    if (fd_ >= 0) {
        Close();
        ::unlink(partPath_.c_str());
        finalPath_.clear();
        partPath_.clear();
    }
}

void PartFile::Close() noexcept {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

int MakeFolders(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return error.value();
    }
    return std::filesystem::is_directory(folder, error) ? 0 : ENOTDIR;
}

}  // namespace trelvano
