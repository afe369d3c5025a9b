// One copy of the program per user login: the first copy holds a lock file, and a later start
// hands over to it (its window is raised over the session bus) and ends.
#pragma once

#include <QString>

namespace trelvano {

// Owns the lock of the running copy.
class SingleCopyLock {
  public:
    SingleCopyLock() = default;
    SingleCopyLock(const SingleCopyLock&) = delete;
    SingleCopyLock& operator=(const SingleCopyLock&) = delete;
    ~SingleCopyLock();

    // Takes the lock file "trelvano.lock" in `folder` (made when missing). False when another
    // copy holds it; a lock that cannot be taken at all (no folder, a read-only disk) does not
    // stop the program, so it answers true then, with a note on stderr.
    bool Take(const QString& folder);

  private:
    int fd_ = -1;
};

// Where the lock lives: $XDG_RUNTIME_DIR, which the login owns and ends with it, or the state
// folder when the variable names no absolute path.
QString SingleCopyLockFolder();

}  // namespace trelvano
