/*
 * File system helpers on POSIX calls: a whole file read under a size cap, recursive directory
 * creation, renaming, removing a file or an empty directory, syncing a directory, and creating a
 * temporary file under a fresh name. Failures become PathError values naming the operation and the
 * path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/posix/os_error.h"
#include "platform/random.h"

namespace platform {
namespace {

using posix::PathError;

}  // namespace

const util::Error& ErrNotExist() {
  // Built once; every call returns the same object.
  static const util::Error err = util::Error::Sentinel("file does not exist");
  return err;
}

util::Result<std::string> ReadFile(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::Fail(PathError("open", path, errno));
  // Reads straight into the string, sized from the file's length plus room to notice growth;
  // a large buffer on the stack would touch fresh stack pages on every start. One byte past
  // the limit tells a file that is too large.
  struct stat st {};
  size_t chunk = 16 * 1024;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // A 100-byte file with a limit of 1000 gives a chunk of 101: one read fills 100 bytes and the
    // next read returns 0 into the spare byte. A 5000-byte file gives 1001 bytes read, which is
    // one past the limit, so it fails.
    chunk = std::min(static_cast<size_t>(st.st_size), limit) + 1;
  }
  std::string data;
  size_t used = 0;
  while (used <= limit) {
    // Growth is capped at limit + 1, the single byte that detects an oversized file.
    if (used == data.size()) data.resize(std::min(used + chunk, limit + 1));
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return util::Fail(PathError("read", path, err));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    chunk = std::max<size_t>(chunk, 64 * 1024);
  }
  ::close(fd);
  if (used > limit) return util::Fail(FileTooLargeError(path, limit));
  data.resize(used);
  return data;
}

util::Status MkdirAll(const std::string& path, uint32_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return util::Fail(PathError("mkdir", path, ENOTDIR));
  }
  // Parents are created first; recursion stops at "." and "/", and when DirName returns the path
  // unchanged.
  std::string parent = DirName(path);
  if (parent != path && parent != "." && parent != "/") VT_TRY(MkdirAll(parent, mode));
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Another process may have created it in the meantime.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return util::Fail(PathError("mkdir", path, err));
  }
  return {};
}

util::Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // The error names both paths, separated by a space.
    return util::Fail(PathError("rename", from + " " + to, errno));
  }
  return {};
}

util::Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  int err = errno;
  // unlink on a directory fails with EISDIR on Linux and EPERM elsewhere, so rmdir is tried; if
  // that also fails, unlink's error is reported.
  if (err == EISDIR || err == EPERM) {
    if (::rmdir(path.c_str()) == 0) return {};
  }
  return util::Fail(PathError("remove", path, err));
}

util::Status SyncDir(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return util::Fail(PathError("open", path, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync directories; that is no reason to fail a write.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return util::Fail(PathError("sync", path, err));
  return {};
}

util::Result<OutputFile> CreateTemp(const std::string& dir, std::string_view prefix,
                                    std::string_view suffix) {
  // O_EXCL never opens an existing file, so a name collision only moves on to the next random
  // name; any other error stops at once.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    uint32_t r = 0;
    VT_TRY(FillRandom(&r, sizeof r));
    std::string name = std::string(prefix) + std::to_string(r) + std::string(suffix);
    // With an empty dir, the name is relative to the working directory.
    std::string path = dir.empty() ? name : JoinPath({dir, name});
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return OutputFile(fd, std::move(path));
    if (errno != EEXIST) return util::Fail(PathError("open", path, errno));
  }
  // After 10000 collisions the error shows the pattern, such as "dir/prefix*suffix", with EEXIST.
  return util::Fail(
      PathError("open", JoinPath({dir, std::string(prefix) + "*" + std::string(suffix)}), EEXIST));
}

}  // namespace platform
