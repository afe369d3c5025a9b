// The .part file over POSIX calls: exclusive creation, whole writes, a rename that never
// replaces.
#include "features/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace trelvano {
namespace {

// Any lstat failure but ENOENT counts as "there": a path that can't be examined, say for EACCES,
// is treated as taken rather than free. lstat doesn't follow links, so a dangling link counts too.
bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// rename() that fails with EEXIST instead of replacing. File systems without RENAME_NOREPLACE
// get a hard link and an unlink; those without links a check and a plain rename.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only these two errors mean that the flag or the call isn't supported. Anything else, EEXIST
    // above all, is the real answer and must not reach the fallbacks.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // link() fails with EEXIST when the target exists, which gives the same no-replace rule. For a
    // moment the file has both names, then the old one goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) {
        return errno;
    }
    if (Exists(to)) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      finalPath_(std::move(other.finalPath_)),
      partPath_(std::move(other.partPath_)),
      size_(other.size_) {}

// The part held so far is removed before the other's is taken over; the self-check keeps `a =
// std::move(a)` from deleting its own file.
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
    // O_EXCL makes an existing .part, link or not, fail with EEXIST, so two writers can't share
    // one. The members are set only after this succeeds.
    const int fd =
        ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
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
        // write() may take fewer bytes than asked: of 1000 it may take 600, and the next turn
        // sends the other 400. size_ grows by what was really written, so it stays right when a
        // later turn fails.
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
    // Both steps are needed: ftruncate leaves the write position where it was, and the next Append
    // would leave a gap of zeros before its data.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        return errno;
    }
    size_ = 0;
    return 0;
}

int PartFile::Commit(const std::function<std::string()>& nextName) {
    // The contents are flushed before the rename, so the final name isn't given to data the system
    // has yet to write out.
    if (::fsync(fd_) != 0) {
        return errno;
    }
    // fd_ becomes -1 whatever close() answers, so the descriptor isn't closed twice. From here
    // Discard does nothing, which is why the failure paths below unlink the part themselves.
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0) {
        const int error = errno;
        ::unlink(partPath_.c_str());
        return error;
    }
    int renamed = RenameWithoutReplacing(partPath_, finalPath_);
    // Each taken name asks for another: if "a.mp4" exists and nextName answers "b.mp4", the same
    // part is tried under that. An empty name gives up with EEXIST still in `renamed`.
    while (renamed == EEXIST && nextName) {
        const std::string name = nextName();
        if (name.empty()) {
            break;
        }
        finalPath_ = folder_ + "/" + name;
        renamed = RenameWithoutReplacing(partPath_, finalPath_);
    }
    if (renamed != 0) {
        ::unlink(partPath_.c_str());
        return renamed;
    }
    return 0;
}

void PartFile::Discard() {
    // An open descriptor marks an uncommitted part. After a commit or a move fd_ is -1, so the
    // destructor leaves the finished file alone and FinalPath() keeps its value.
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
    // create_directories also answers false for a folder that was already there, so its result
    // isn't used; this check decides.
    return std::filesystem::is_directory(folder, error) ? 0 : ENOTDIR;
}

}  // namespace trelvano
