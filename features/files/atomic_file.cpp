// Atomic replacement over POSIX calls: a temporary file in the same folder, fsync, rename, and
// an fsync of the folder so the rename itself survives a power cut.
#include "features/files/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "features/files/part_file.h"

namespace trelvano {
namespace {

// The largest file ReadSmallFile takes: the index and the queue stay far below.
constexpr std::size_t kLargestSmallFile = std::size_t{16} << 20;

// Owns a file descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int get() const { return fd_; }
    // Answers 0 or the errno of close.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

  private:
    int fd_;
};

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int WriteAndSync(int fd, std::string_view bytes) {
    if (const int error = WriteAll(fd, bytes); error != 0) {
        return error;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

int WriteAtomically(const std::string& path, std::string_view bytes, bool replace) {
    std::string temporary = path + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return errno;
    }
    int error = WriteAndSync(file.get(), bytes);
    if (const int closed = file.Close(); error == 0) {
        error = closed;
    }
    if (error == 0) {
        error = replace ? (::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno)
                        : RenameWithoutReplacing(temporary, path);
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename lives in the folder's own blocks; without this a crash may undo it.
    Descriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
    return 0;
}

}  // namespace

int ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    return WriteAtomically(path, bytes, /*replace=*/true);
}

int CreateFileAtomically(const std::string& path, std::string_view bytes) {
    return WriteAtomically(path, bytes, /*replace=*/false);
}

bool ReadSmallFile(const std::string& path, std::string& bytes, int& error) {
    bytes.clear();
    // Not blocking, so a FIFO put in the file's place cannot hold the caller; it is refused below.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) {
        error = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "trelvano: %s is not a regular file and was not read\n", path.c_str());
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) {
            error = 0;
            return true;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > kLargestSmallFile) {
            error = EFBIG;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace trelvano
