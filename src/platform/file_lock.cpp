#include "platform/file_lock.h"

#include <chrono>
#include <utility>

#include "platform/path.h"

namespace platform {
namespace {

// Neither system can wait for a lock and for a cancellation at once, so a held lock is tried
// again at this interval while the context is watched.
constexpr auto kRetryInterval = std::chrono::milliseconds(25);

}  // namespace

std::string LockFileFor(const std::string& path) {
  return JoinPath({DirName(path), "." + BaseName(path) + ".lock"});
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

util::Result<FileLock> FileLock::Acquire(const util::Context& ctx, const std::string& path) {
  for (;;) {
    VT_TRY_ASSIGN(std::optional<FileLock> lock, tryLock(path, true));
    if (lock) return std::move(*lock);
    if (ctx.WaitFor(kRetryInterval)) {
      return util::Fail(
          util::Error::Wrap("lock " + path + ": ", ctx.Err().value_or(util::ErrCanceled())));
    }
  }
}

util::Result<std::optional<FileLock>> FileLock::TryExisting(const std::string& path) {
  return tryLock(path, false);
}

}  // namespace platform
