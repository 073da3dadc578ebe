// Locks with flock: held by the open file description, so two descriptors of one process
// exclude each other as two processes do, and dropped by the kernel when the last descriptor
// closes (at the latest when the process ends).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/posix/os_error.h"

namespace platform {

util::Result<std::optional<FileLock>> FileLock::tryLock(const std::string& path, bool create) {
  // Close-on-exec: a started module or browser must not inherit the lock.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return util::Fail(posix::PathError("open", path, errno));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::nullopt;
    return util::Fail(posix::PathError("lock", path, err));
  }
}

void FileLock::Release() {
  if (handle_ == kInvalid) return;
  ::close(static_cast<int>(handle_));  // closing the only descriptor drops the lock
  handle_ = kInvalid;
}

}  // namespace platform
