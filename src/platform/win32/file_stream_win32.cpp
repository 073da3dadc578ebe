// Streamed files on Win32 handles, with UTF-16 paths.
#include <windows.h>

#include <utility>

#include "platform/file_stream.h"
#include "platform/fs.h"
#include "platform/win32/file_mode.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

using win32::PathError;

// Files opened here never keep other openers from reading, writing or deleting the same path.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Each ReadFile or WriteFile call takes at most 1 GiB (1 << 30 bytes), well within a DWORD.
constexpr DWORD kMaxChunk = 1u << 30;

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Caps one call's length: a 3 GiB span gives 1 GiB, while 4096 bytes pass through unchanged.
DWORD chunkOf(std::size_t size) { return size > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size); }

}  // namespace

util::Result<InputFile> InputFile::Open(const std::string& path) {
  const std::wstring wpath = win32::Widen(path);
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Taken before GetFileAttributesW runs, because that call can overwrite the last error.
    const DWORD err = GetLastError();
    // A directory cannot be opened as a file: report it as POSIX does.
    const DWORD attrs = GetFileAttributesW(wpath.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return util::Fail(util::Error("read " + path + ": is a directory"));
    }
    return util::Fail(PathError("open", path, err));
  }
  // The InputFile owns the handle from here on; FileHandle::Release closes it.
  return InputFile(reinterpret_cast<std::intptr_t>(h), path);
}

// A second call sees kClosed and does nothing.
void FileHandle::Release() {
  if (handle_ != kClosed) CloseHandle(HandleOf(handle_));
  handle_ = kClosed;
}

util::Result<std::size_t> InputFile::Read(std::span<char> buf) {
  // After Release a read reports an invalid-handle error instead of calling ReadFile.
  if (handle_ == kClosed) return util::Fail(PathError("read", path_, ERROR_INVALID_HANDLE));
  DWORD n = 0;
  // A single call: a span over 1 GiB gets at most 1 GiB, and a result of 0 means end of file on
  // this synchronous handle, so callers loop for more.
  if (!::ReadFile(HandleOf(handle_), buf.data(), chunkOf(buf.size()), &n, nullptr)) {
    return util::Fail(PathError("read", path_, GetLastError()));
  }
  return static_cast<std::size_t>(n);
}

util::Result<std::size_t> InputFile::ReadAt(std::span<char> buf, std::uint64_t offset) {
  if (handle_ == kClosed) return util::Fail(PathError("read", path_, ERROR_INVALID_HANDLE));
  // A positioned read on a synchronous handle moves the file position too; it is put back
  // afterwards so that sequential reads go on where they were.
  LARGE_INTEGER zero{}, saved{};
  // Moving zero bytes from the current position yields that position in `saved`.
  if (!SetFilePointerEx(HandleOf(handle_), zero, &saved, FILE_CURRENT)) {
    return util::Fail(PathError("read", path_, GetLastError()));
  }
  std::size_t done = 0;
  util::Status status;
  // Repeats until the buffer is full, the file ends or an error occurs; a count below buf.size()
  // means the file ended.
  while (done < buf.size()) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;  // past any real file
    // The 64-bit position is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(HandleOf(handle_), buf.data() + done, chunkOf(buf.size() - done), &n, &ov)) {
      const DWORD err = GetLastError();
      // A read at or past the end fails with ERROR_HANDLE_EOF; that ends the loop with the bytes
      // gathered so far, not an error.
      if (err == ERROR_HANDLE_EOF) break;
      status = util::Fail(PathError("read", path_, err));
      break;
    }
    if (n == 0) break;
    done += n;
  }
  // Runs on success and failure alike; a failure here is ignored.
  SetFilePointerEx(HandleOf(handle_), saved, nullptr, FILE_BEGIN);
  // On error the bytes already read are not reported.
  if (!status) return util::Fail(std::move(status).error());
  return done;
}

util::Result<std::uint64_t> InputFile::Size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(HandleOf(handle_), &size))
    return util::Fail(PathError("stat", path_, GetLastError()));
  // The length comes from the handle, independent of the read position.
  return static_cast<std::uint64_t>(size.QuadPart);
}

util::Result<OutputFile> OutputFile::Create(const std::string& path, int mode) {
  // The read-only attribute stands for a mode without the owner's write bit; like a POSIX
  // mode it applies to a newly created file only, and the open handle may write regardless.
  const DWORD attrs = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // CREATE_ALWAYS empties an existing file or makes a new one.
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                         nullptr, CREATE_ALWAYS, attrs, nullptr);
  if (h == INVALID_HANDLE_VALUE) return util::Fail(PathError("open", path, GetLastError()));
  return OutputFile(reinterpret_cast<std::intptr_t>(h), path);
}

util::Status OutputFile::Write(std::span<const char> data) {
  if (handle_ == kClosed) return util::Fail(PathError("write", path_, ERROR_INVALID_HANDLE));
  // WriteFile may take fewer bytes than offered and each call is capped at 1 GiB, so the span
  // advances past what was written until nothing is left.
  while (!data.empty()) {
    DWORD n = 0;
    if (!WriteFile(HandleOf(handle_), data.data(), chunkOf(data.size()), &n, nullptr)) {
      return util::Fail(PathError("write", path_, GetLastError()));
    }
    data = data.subspan(n);
  }
  return {};
}

util::Status OutputFile::SetMode(int mode) {
  if (handle_ == kClosed) return util::Fail(PathError("chmod", path_, ERROR_INVALID_HANDLE));
  // The read-only attribute follows the owner's write bit of `mode`.
  return win32::ApplyMode(HandleOf(handle_), path_, static_cast<uint32_t>(mode));
}

util::Status OutputFile::Sync() {
  if (handle_ == kClosed) return util::Fail(PathError("sync", path_, ERROR_INVALID_HANDLE));
  // Pushes the system's buffered data for this file to the device before returning.
  if (!FlushFileBuffers(HandleOf(handle_)))
    return util::Fail(PathError("sync", path_, GetLastError()));
  return {};
}

util::Status OutputFile::Close() {
  if (handle_ == kClosed) return util::Fail(PathError("close", path_, ERROR_INVALID_HANDLE));
  // The member is marked closed before CloseHandle runs, so after a failed close later calls
  // report an invalid handle instead of closing again.
  HANDLE h = HandleOf(std::exchange(handle_, kClosed));
  if (!CloseHandle(h)) return util::Fail(PathError("close", path_, GetLastError()));
  return {};
}

}  // namespace platform
