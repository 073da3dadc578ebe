// File-system operations on the wide-character Win32 functions (paths are UTF-8 in the
// program, UTF-16 for the system).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/random.h"
#include "platform/win32/file_mode.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

using win32::PathError;
using win32::Widen;

// Files are opened so that others may read them, write them and rename or delete them
// meanwhile, as on POSIX: a reader must never block the rename that replaces a state file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isDirectory(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A drive ("C:") or the root of one ("C:\", "\"): nothing above it to create.
bool isVolumeRoot(const std::string& path) {
  if (path.size() == 2 && path[1] == ':') return true;
  if (path.size() == 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path == "\\" || path == "/";
}

// Another process (a virus scanner, a search indexer, a reader of the old file) may hold a
// file open for a moment without sharing delete access; such a rename succeeds when tried
// again shortly after.
bool isTransientlyLocked(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

constexpr auto kRenameRetryFor = std::chrono::seconds(2);
constexpr auto kRenameRetryPause = std::chrono::milliseconds(50);

}  // namespace

namespace win32 {

util::Status ApplyMode(void* h, const std::string& path, uint32_t mode) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
    return util::Fail(PathError("chmod", path, GetLastError()));
  }
  DWORD attrs = info.FileAttributes;
  if ((mode & 0200) != 0) {
    attrs &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    attrs |= FILE_ATTRIBUTE_READONLY;
  }
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  if (attrs == info.FileAttributes) return {};
  // Zero times mean "leave unchanged".
  FILE_BASIC_INFO update{};
  update.FileAttributes = attrs;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &update, sizeof update)) {
    return util::Fail(PathError("chmod", path, GetLastError()));
  }
  return {};
}

}  // namespace win32

const util::Error& ErrNotExist() {
  static const util::Error err = util::Error::Sentinel("file does not exist");
  return err;
}

util::Result<std::string> ReadFile(const std::string& path, size_t limit) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return util::Fail(PathError("open", path, GetLastError()));
  std::string data;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
    data.reserve(std::min(static_cast<size_t>(size.QuadPart), limit) + 1);
  }
  // One byte past the limit tells a file that is too large.
  char buf[64 * 1024];
  while (data.size() <= limit) {
    const DWORD want = static_cast<DWORD>(std::min(sizeof buf, limit + 1 - data.size()));
    DWORD n = 0;
    if (!::ReadFile(h, buf, want, &n, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      return util::Fail(PathError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, n);
  }
  CloseHandle(h);
  if (data.size() > limit) return util::Fail(FileTooLargeError(path, limit));
  return data;
}

util::Status MkdirAll(const std::string& path, uint32_t) {
  // Windows has no modes for directories; they inherit the parent's access rules.
  const std::wstring wpath = Widen(path);
  const DWORD attrs = GetFileAttributesW(wpath.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return util::Fail(PathError("mkdir", path, ERROR_DIRECTORY));
  }
  const std::string parent = DirName(path);
  if (parent != path && parent != "." && !isVolumeRoot(parent)) VT_TRY(MkdirAll(parent, 0));
  if (!CreateDirectoryW(wpath.c_str(), nullptr)) {
    const DWORD err = GetLastError();
    // Another process may have created it in the meantime.
    if (isDirectory(wpath)) return {};
    return util::Fail(PathError("mkdir", path, err));
  }
  return {};
}

util::Status Rename(const std::string& from, const std::string& to) {
  const std::wstring wfrom = Widen(from);
  const std::wstring wto = Widen(to);
  const auto give_up = std::chrono::steady_clock::now() + kRenameRetryFor;
  for (;;) {
    // Write-through: the rename is on disk when the call returns (there is no directory
    // flush on Windows).
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    const DWORD err = GetLastError();
    // Replacing a directory is refused with "access denied" every time; no use waiting.
    if (!isTransientlyLocked(err) || isDirectory(wto) ||
        std::chrono::steady_clock::now() >= give_up) {
      return util::Fail(PathError("rename", from + " " + to, err));
    }
    std::this_thread::sleep_for(kRenameRetryPause);
  }
}

util::Status Remove(const std::string& path) {
  const std::wstring wpath = Widen(path);
  if (DeleteFileW(wpath.c_str())) return {};
  const DWORD err = GetLastError();
  if (RemoveDirectoryW(wpath.c_str())) return {};
  // A read-only file can be removed on POSIX (the directory decides); here its attribute
  // must be cleared first.
  const DWORD attrs = GetFileAttributesW(wpath.c_str());
  if (err == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
      (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_READONLY) {
    if (SetFileAttributesW(wpath.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
      if (DeleteFileW(wpath.c_str())) return {};
      SetFileAttributesW(wpath.c_str(), attrs);
    }
  }
  return util::Fail(PathError("remove", path, err));
}

util::Status SyncDir(const std::string&) { return {}; }

util::Result<OutputFile> CreateTemp(const std::string& dir, std::string_view prefix,
                                    std::string_view suffix) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    uint32_t r = 0;
    VT_TRY(FillRandom(&r, sizeof r));
    std::string name = std::string(prefix) + std::to_string(r) + std::string(suffix);
    std::string path = dir.empty() ? name : JoinPath({dir, name});
    // CREATE_NEW: never opens a file that exists. Access is left to the directory's rules
    // (the user's profile is the user's alone).
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
      return OutputFile(reinterpret_cast<intptr_t>(h), std::move(path));
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
      return util::Fail(PathError("open", path, err));
  }
  return util::Fail(PathError(
      "open", JoinPath({dir, std::string(prefix) + "*" + std::string(suffix)}), ERROR_FILE_EXISTS));
}

}  // namespace platform
