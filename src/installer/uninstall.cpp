#include "config/config.h"
#include "installer/install_steps.h"
#include "installer/installer.h"
#include "installer/scratch.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace installer {

util::Result<bool> Uninstall(const std::string& module) {
  VT_TRY(config::CheckModuleName(module));
  VT_TRY_ASSIGN(std::string bin, config::BinDir());
  const std::string exe = platform::JoinPath({bin, entryBaseName(module) + ".exe"});

  // Not while an install of the module places or records it. Without a bin directory there is
  // nothing to lock and nothing to remove there. A signal ends the wait as it ends the process.
  auto lock = lockDestination(util::Context::Background(), exe);
  if (!lock && !util::Is(lock.error(), platform::ErrNotExist()))
    return util::Fail(std::move(lock).error());
  bool removed = false;
  auto gone = platform::Remove(exe);
  if (gone) {
    removed = true;
  } else if (!util::Is(gone.error(), platform::ErrNotExist())) {
    return util::Fail(std::move(gone).error());
  }
  if (lock) removeAbandonedStaging(exe);
  removeAbandonedWorkDirs();

  // The record is consulted even when there was no file: an entry whose executable was
  // deleted by hand is still removed. (Errors from here on lose the "removed" note; the
  // caller only prints it on success.)
  VT_TRY(changeInstalled([&](Installed& record) {
    if (record.Modules.erase(module) == 0) return false;
    removed = true;
    return true;
  }));
  return removed;
}

}  // namespace installer
