// Where an install keeps its files until the executable is in place, and how a later run tells
// what a dead run left (SIGKILL, a crash, power loss) from what a live run is still using.
//
// - The working directory "vantrel-install-*" in the temporary directory holds a file "lock"
//   that its run keeps locked until the directory is gone, and that is made first and removed
//   last. One whose lock nobody holds belongs to a run that ended without cleaning up; an
//   empty one too (or to a run that has only just made it, and then makes another); one with
//   files but no lock file (left by older versions) when it is older than a run needs to make
//   its lock.
// - The executable is staged beside its destination as "." + the destination's name +
//   ".<digits>.tmp": a new file for each run, owner read-write only, never ending in ".exe", made
//   executable and renamed over the destination only once the archive's digest matched. A
//   run stages only while it holds the destination's lock (platform::LockFileFor), so
//   whoever holds that lock knows that every staged file there is a leftover.
#pragma once

#include <string>
#include <utility>

#include "platform/file_lock.h"
#include "platform/fs.h"
#include "util/context.h"
#include "util/error.h"

namespace installer {

// A fresh working directory, locked; removed with everything in it, the lock file last, when
// the object goes (errors of the removal are ignored).
class workDir {
 public:
  static util::Result<workDir> Make();
  workDir(workDir&& other) noexcept
      : path_(std::exchange(other.path_, std::string())), lock_(std::move(other.lock_)) {}
  workDir& operator=(workDir&&) = delete;
  ~workDir();
  const std::string& path() const { return path_; }

 private:
  workDir(std::string path, platform::FileLock lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  std::string path_;
  platform::FileLock lock_;
};

// The lock on placing `destination` (and on recording it), waited for until `ctx` ends.
util::Result<platform::FileLock> lockDestination(const util::Context& ctx,
                                                 const std::string& destination);

// The staged executable of one run for `destination`; removed when the object goes unless
// Place() renamed it.
class stagedFile {
 public:
  static util::Result<stagedFile> Create(const std::string& destination);
  stagedFile(stagedFile&& other) noexcept
      : file_(std::move(other.file_)),
        path_(std::exchange(other.path_, std::string())),
        destination_(std::move(other.destination_)),
        placed_(other.placed_) {}
  stagedFile& operator=(stagedFile&&) = delete;
  ~stagedFile();
  const std::string& path() const { return path_; }

  // Makes the verified file executable (0755) and renames it over the destination. A failed
  // rename is "vantrel: installing <destination's name>: <cause>".
  util::Status Place();

 private:
  stagedFile(platform::OutputFile file, std::string destination)
      : file_(std::move(file)), path_(file_.path()), destination_(std::move(destination)) {}
  platform::OutputFile file_;  // kept open until Place: the mode is set through it
  std::string path_;
  std::string destination_;
  bool placed_ = false;
};

// Removes the working directories of runs that ended without cleaning up. Errors are ignored:
// a leftover that cannot go now is tried again by the next run.
void removeAbandonedWorkDirs();

// Removes the files staged for `destination` by runs that died, and the ".tmp" file of older
// versions of this program (which was made executable before its digest was known). Call only
// while holding lockDestination(destination). Errors are ignored.
void removeAbandonedStaging(const std::string& destination);

}  // namespace installer
