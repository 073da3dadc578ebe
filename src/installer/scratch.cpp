#include "installer/scratch.h"

#include <chrono>
#include <string_view>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/workdir.h"
#include "util/quote.h"

namespace installer {
namespace {

constexpr std::string_view kWorkDirPrefix = "vantrel-install-";
constexpr std::string_view kLockName = "lock";
constexpr std::string_view kStagedSuffix = ".tmp";

// A working directory without its lock file belongs to a run that was stopped between the two
// steps that make them; a live run leaves that state within moments, so one this old is dead.
constexpr auto kUnlockedWorkDirAge = std::chrono::minutes(10);

std::string stagedPrefix(const std::string& destination) {
  return "." + platform::BaseName(destination) + ".";
}

// "<prefix><digits>.tmp", as platform::CreateTemp names the staged file: nothing else is ever
// removed, not even another module's file whose name begins alike.
bool isStagedName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(kStagedSuffix)) return false;
  name.remove_prefix(prefix.size());
  if (name.size() <= kStagedSuffix.size()) return false;
  name.remove_suffix(kStagedSuffix.size());
  return name.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isAbandoned(const platform::DirEntry& dir) {
  const std::string lockPath = platform::JoinPath({platform::TempDir(), dir.name, kLockName});
  auto lock = platform::FileLock::TryExisting(lockPath);
  if (lock) return lock->has_value();  // held: a live run; free: a dead one
  if (!util::Is(lock.error(), platform::ErrNotExist())) return false;
  return std::chrono::system_clock::now() - dir.modified > kUnlockedWorkDirAge;
}

// Removes everything in the working directory `path`, its lock file last, then the directory:
// stopped at any point, it leaves either a lock file that nobody holds or an empty directory,
// and a later run removes both at once.
void removeWorkDir(const std::string& path) {
  if (auto entries = platform::ReadDir(path)) {
    for (const platform::DirEntry& entry : *entries) {
      if (entry.name != kLockName)
        (void)platform::RemoveAll(platform::JoinPath({path, entry.name}));
    }
  }
  (void)platform::Remove(platform::JoinPath({path, kLockName}));
  (void)platform::RemoveAll(path);
}

}  // namespace

util::Result<workDir> workDir::Make() {
  for (int attempt = 1;; ++attempt) {
    VT_TRY_ASSIGN(std::string dir, platform::MakeTempDir(platform::TempDir(), kWorkDirPrefix));
    auto lock = platform::FileLock::Acquire(util::Context::Background(),
                                            platform::JoinPath({dir, kLockName}));
    if (lock) return workDir(std::move(dir), std::move(*lock));
    // Another run's clean-up removes an empty directory without a lock file, which is what
    // this one is for a moment: it starts over with a new one.
    if (attempt < 3 && util::Is(lock.error(), platform::ErrNotExist())) continue;
    (void)platform::RemoveAll(dir);
    return util::Fail(std::move(lock).error());
  }
}

workDir::~workDir() {
  if (path_.empty()) return;  // moved from
  // Unlocked first: Windows removes no file that is still open.
  lock_.Release();
  removeWorkDir(path_);
}

util::Result<platform::FileLock> lockDestination(const util::Context& ctx,
                                                 const std::string& destination) {
  return platform::FileLock::Acquire(ctx, platform::LockFileFor(destination));
}

util::Result<stagedFile> stagedFile::Create(const std::string& destination) {
  // Created exclusively and owner read-write only: these bytes are nobody's to run yet.
  VT_TRY_ASSIGN(platform::OutputFile file,
                platform::CreateTemp(platform::DirName(destination), stagedPrefix(destination),
                                     kStagedSuffix));
  return stagedFile(std::move(file), destination);
}

stagedFile::~stagedFile() {
  if (path_.empty() || placed_) return;
  // Closed before removal (Windows removes no open file); both results ignored.
  if (file_.is_open()) (void)file_.Close();
  (void)platform::Remove(path_);
}

util::Status stagedFile::Place() {
  VT_TRY(file_.SetMode(0755));
  VT_TRY(file_.Close());
  if (auto renamed = platform::Rename(path_, destination_); !renamed) {
    return util::Fail(util::Error::Wrap(
        "vantrel: installing " + util::EscapeNonPrintable(platform::BaseName(destination_)) + ": ",
        renamed.error()));
  }
  placed_ = true;
  return {};
}

void removeAbandonedWorkDirs() {
  auto entries = platform::ReadDir(platform::TempDir(), kWorkDirPrefix);
  if (!entries) return;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.is_dir) continue;
    const std::string path = platform::JoinPath({platform::TempDir(), entry.name});
    // An empty one is a dead run's last moment or a live run's first (which then starts over
    // with a new directory); removing an empty directory never takes anything from anybody.
    if (platform::Remove(path)) continue;
    if (isAbandoned(entry)) removeWorkDir(path);
  }
}

void removeAbandonedStaging(const std::string& destination) {
  const std::string dir = platform::DirName(destination);
  const std::string prefix = stagedPrefix(destination);
  if (auto entries = platform::ReadDir(dir, prefix)) {
    for (const platform::DirEntry& entry : *entries) {
      if (!entry.is_dir && isStagedName(entry.name, prefix)) {
        (void)platform::Remove(platform::JoinPath({dir, entry.name}));
      }
    }
  }
  (void)platform::Remove(destination + ".tmp");
}

}  // namespace installer
