/*
 * Directory work on POSIX: making a new private directory while telling a name already in use
 * apart from a failure, removing a tree, and listing the entries whose names start with a prefix.
 * Errors take the PathError form, so a missing directory keeps ErrNotExist() in the chain.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/posix/os_error.h"
#include "platform/workdir.h"
#include "platform/workdir_internal.h"

namespace platform {

using posix::PathError;

util::Result<bool> workdir::CreateNew(const std::string& path) {
  // Mode 0700 gives the owner alone access; EEXIST yields false so the caller can try another
  // name.
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return util::Fail(PathError("mkdir", path, errno));
  return false;
}

util::Error workdir::AllTaken(const std::string& pattern) {
  return PathError("mkdir", pattern, EEXIST);
}

util::Status RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // does not follow symbolic links
  if (ec) return util::Fail(util::Error("remove " + path + ": " + ec.message()));
  return {};
}

util::Result<std::vector<DirEntry>> ReadDir(const std::string& dir, std::string_view prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return util::Fail(PathError("open", dir, errno));
  std::vector<DirEntry> entries;
  // readdir returns null both at the end and on failure, so errno is cleared before each call and
  // read afterwards.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == ".." || !name.starts_with(prefix)) continue;
    DirEntry entry{.name = std::string(name)};
    struct stat st {};
    // An entry that fstatat cannot describe is still listed, with is_dir and modified as DirEntry
    // initialises them; a symbolic link is described itself.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.is_dir = S_ISDIR(st.st_mode);
      entry.modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) +
              std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return util::Fail(PathError("read", dir, err));
  return entries;
}

}  // namespace platform
