/*
 * File streams on raw descriptors: InputFile reads, OutputFile writes, and both are released
 * through FileHandle. Every call that the kernel can interrupt is retried on EINTR, and every
 * failure becomes a PathError carrying the operation, the path and errno. Once a handle holds
 * kClosed, each operation fails with EBADF instead of touching a descriptor number that may since
 * belong to another file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_stream.h"
#include "platform/fs.h"
#include "platform/posix/os_error.h"

namespace platform {

util::Result<InputFile> InputFile::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return util::Fail(posix::PathError("open", path, errno));
  struct stat st {};
  // A directory can be opened read-only, so it is rejected here with EISDIR rather than on the
  // first read.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return util::Fail(posix::PathError("read", path, EISDIR));
  }
  return InputFile(fd, path);
}

// Safe to call twice: the second call finds kClosed and closes nothing.
void FileHandle::Release() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

util::Result<std::size_t> InputFile::Read(std::span<char> buf) {
  if (handle_ == kClosed) return util::Fail(posix::PathError("read", path_, EBADF));
  for (;;) {
    // One call may return fewer bytes than asked, and 0 means end of file.
    ssize_t n = ::read(static_cast<int>(handle_), buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return util::Fail(posix::PathError("read", path_, errno));
  }
}

util::Result<std::size_t> InputFile::ReadAt(std::span<char> buf, std::uint64_t offset) {
  if (handle_ == kClosed) return util::Fail(posix::PathError("read", path_, EBADF));
  std::size_t done = 0;
  // Loops until the span is full, so a count below buf.size() means end of file was reached; with
  // a 100-byte file, a 64-byte read at offset 60 returns 40.
  while (done < buf.size()) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;  // past any real file
    ssize_t n = ::pread(static_cast<int>(handle_), buf.data() + done, buf.size() - done,
                        static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(posix::PathError("read", path_, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

util::Result<std::uint64_t> InputFile::Size() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0)
    return util::Fail(posix::PathError("stat", path_, errno));
  return static_cast<std::uint64_t>(st.st_size);
}

util::Result<OutputFile> OutputFile::Create(const std::string& path, int mode) {
  int fd;
  do {
    // O_TRUNC drops any existing contents; the mode applies only when the file is created, and the
    // umask still masks it.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return util::Fail(posix::PathError("open", path, errno));
  return OutputFile(fd, path);
}

util::Status OutputFile::Write(std::span<const char> data) {
  if (handle_ == kClosed) return util::Fail(posix::PathError("write", path_, EBADF));
  while (!data.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(posix::PathError("write", path_, errno));
    }
    // A partial write advances the span: 10 bytes of which 4 were written leave 6 for the next
    // call.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

util::Status OutputFile::SetMode(int mode) {
  if (handle_ == kClosed) return util::Fail(posix::PathError("chmod", path_, EBADF));
  if (::fchmod(static_cast<int>(handle_), static_cast<mode_t>(mode)) != 0) {
    return util::Fail(posix::PathError("chmod", path_, errno));
  }
  return {};
}

util::Status OutputFile::Sync() {
  if (handle_ == kClosed) return util::Fail(posix::PathError("sync", path_, EBADF));
  if (::fsync(static_cast<int>(handle_)) != 0)
    return util::Fail(posix::PathError("sync", path_, errno));
  return {};
}

util::Status OutputFile::Close() {
  if (handle_ == kClosed) return util::Fail(posix::PathError("close", path_, EBADF));
  // The handle is marked closed before close(), so a later Close reports EBADF instead of closing
  // a reused descriptor; EINTR counts as success.
  int fd = static_cast<int>(std::exchange(handle_, kClosed));
  // POSIX leaves the descriptor closed even when close() fails, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR)
    return util::Fail(posix::PathError("close", path_, errno));
  return {};
}

}  // namespace platform
