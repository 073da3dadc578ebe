// Scratch directories on Win32, with UTF-16 paths.
#include <windows.h>

#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"
#include "platform/workdir.h"
#include "platform/workdir_internal.h"

namespace platform {
namespace {

using win32::PathError;

// Removes one entry that is not a directory to descend into: a file, or a link of any kind
// (a directory symbolic link or junction is removed as a directory, never followed).
// A read-only file has its attribute cleared first, as POSIX lets the directory decide.
DWORD removeEntry(const std::wstring& path, DWORD attrs) {
  if ((attrs & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  const bool ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str())
                                                          : DeleteFileW(path.c_str());
  return ok ? ERROR_SUCCESS : GetLastError();
}

// Removes `path` (with attributes `attrs`) and everything below it; the first error stops
// the walk and is returned with the path it concerns.
DWORD removeTree(const std::wstring& path, DWORD attrs, std::wstring& failed) {
  const bool descend =
      (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (descend) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name(entry.cFileName);
        if (name == L"." || name == L"..") continue;
        const DWORD err =
            removeTree(path + L"\\" + entry.cFileName, entry.dwFileAttributes, failed);
        if (err != ERROR_SUCCESS) {
          FindClose(find);
          return err;
        }
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
  }
  const DWORD err = removeEntry(path, attrs);
  if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
    failed = path;
    return err;
  }
  return ERROR_SUCCESS;
}

}  // namespace

util::Result<bool> workdir::CreateNew(const std::string& path) {
  // Access follows the parent's rules (the user's own temporary directory).
  if (CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return true;
  const DWORD err = GetLastError();
  if (err != ERROR_ALREADY_EXISTS) return util::Fail(PathError("mkdir", path, err));
  return false;
}

util::Error workdir::AllTaken(const std::string& pattern) {
  return PathError("mkdir", pattern, ERROR_ALREADY_EXISTS);
}

util::Status RemoveAll(const std::string& path) {
  const std::wstring wpath = win32::Widen(path);
  const DWORD attrs = GetFileAttributesW(wpath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (win32::IsNotExist(err)) return {};
    return util::Fail(PathError("remove", path, err));
  }
  std::wstring failed;
  const DWORD err = removeTree(wpath, attrs, failed);
  if (err != ERROR_SUCCESS) return util::Fail(PathError("remove", win32::Narrow(failed), err));
  return {};
}

util::Result<std::vector<DirEntry>> ReadDir(const std::string& dir, std::string_view prefix) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((win32::Widen(dir) + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return util::Fail(PathError("open", dir, GetLastError()));
  std::vector<DirEntry> entries;
  do {
    const std::string name = win32::Narrow(found.cFileName);
    if (name == "." || name == ".." || !name.starts_with(prefix)) continue;
    // FILETIME counts 100 ns steps since 1601-01-01; the system clock's epoch is 1970-01-01.
    constexpr int64_t kFrom1601To1970 = 116444736000000000;
    const int64_t ticks = (static_cast<int64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                           found.ftLastWriteTime.dwLowDateTime) -
                          kFrom1601To1970;
    const DWORD attrs = found.dwFileAttributes;
    entries.push_back(DirEntry{.name = name,
                               .is_dir = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                         (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0,
                               .modified = std::chrono::system_clock::time_point(
                                   std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       std::chrono::nanoseconds(ticks * 100)))});
  } while (FindNextFileW(find, &found));
  const DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return util::Fail(PathError("read", dir, err));
  return entries;
}

}  // namespace platform
