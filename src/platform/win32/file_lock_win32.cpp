// Locks with LockFileEx on the first byte of the lock file: held by the handle, so two handles
// of one process exclude each other as two processes do, and dropped by the system when the
// handle closes (at the latest when the process ends).
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

util::Result<std::optional<FileLock>> FileLock::tryLock(const std::string& path, bool create) {
  // Shared in every way, so that the lock file never stands in the way of anyone but a
  // second locker. Handles are not inherited by started programs.
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return util::Fail(win32::PathError("open", path, GetLastError()));
  OVERLAPPED at{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return FileLock(reinterpret_cast<intptr_t>(h));
  }
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return std::nullopt;
  return util::Fail(win32::PathError("lock", path, err));
}

void FileLock::Release() {
  if (handle_ == kInvalid) return;
  CloseHandle(handleOf(handle_));  // closing the handle drops its lock
  handle_ = kInvalid;
}

}  // namespace platform
