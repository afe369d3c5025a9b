// The lock of the running copy, over flock: the kernel lets it go with the process, so a crash
// never leaves a stale lock behind.
#include "app/single_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/saving/media_saving.h"

namespace trelvano {

SingleCopyLock::~SingleCopyLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool SingleCopyLock::Take(const QString& folder) {
    QDir().mkpath(folder);
    const QByteArray path = QDir(folder).filePath(QStringLiteral("trelvano.lock")).toLocal8Bit();
    // Close-on-exec: a browser or player started by the program must not keep the lock after it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "trelvano: the lock %s could not be opened (%s)\n", path.constData(),
                     std::generic_category().message(errno).c_str());
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return false;
        }
        std::fprintf(stderr, "trelvano: the lock %s could not be taken (%s)\n", path.constData(),
                     std::generic_category().message(error).c_str());
        return true;
    }
    fd_ = fd;
    return true;
}

QString SingleCopyLockFolder() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime)) {
        return runtime;
    }
    return QString::fromStdString(DesktopStateFolder());
}

}  // namespace trelvano
