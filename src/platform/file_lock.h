// Exclusive locks between processes (and between threads of one process), each on a lock
// file. The operating system drops a lock when its holder ends, however it ends, so a killed
// run never leaves a stale lock behind. Lock files are created when first needed and never
// removed: removing one would let a later run lock a new file under the same name while an
// earlier run still holds the old one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/context.h"
#include "util/error.h"

namespace platform {

// The lock file that guards `path`: a hidden file "." + its name + ".lock" beside it.
std::string LockFileFor(const std::string& path);

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  // Takes the lock on `path`, creating the file (owner-only) when it is missing. While
  // someone else holds it, waits until it is free or `ctx` ends; then the error is
  // "lock <path>: " and the context's error (kept in the chain).
  static util::Result<FileLock> Acquire(const util::Context& ctx, const std::string& path);
  // Takes the lock on `path` if nobody holds it; nothing when someone does. A missing file is
  // an error with platform::ErrNotExist() in the chain.
  static util::Result<std::optional<FileLock>> TryExisting(const std::string& path);

  bool held() const { return handle_ != kInvalid; }
  // Gives the lock up and closes the file; nothing when not held.
  void Release();

 private:
  static constexpr intptr_t kInvalid = -1;
  explicit FileLock(intptr_t handle) : handle_(handle) {}
  // One attempt: the lock, nothing when it is held elsewhere, or an error.
  static util::Result<std::optional<FileLock>> tryLock(const std::string& path, bool create);

  intptr_t handle_ = kInvalid;  // a descriptor on POSIX, a HANDLE on Windows
};

}  // namespace platform
