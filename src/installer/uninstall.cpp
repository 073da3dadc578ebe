#include "config/config.h"
#include "installer/install_steps.h"
#include "installer/installer.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace installer {

util::Result<bool> Uninstall(const std::string& module) {
  VT_TRY(config::CheckModuleName(module));
  VT_TRY_ASSIGN(std::string bin, config::BinDir());
  bool removed = false;
  auto gone = platform::Remove(platform::JoinPath({bin, entryBaseName(module) + ".exe"}));
  if (gone) {
    removed = true;
  } else if (!util::Is(gone.error(), platform::ErrNotExist())) {
    return util::Fail(std::move(gone).error());
  }

  // The record is consulted even when there was no file: an entry whose executable was
  // deleted by hand is still removed. (Errors from here on lose the "removed" note; the
  // caller only prints it on success.)
  VT_TRY_ASSIGN(Installed record, LoadInstalled());
  if (record.Modules.erase(module) > 0) {
    VT_TRY(saveInstalled(record));
    removed = true;
  }
  return removed;
}

}  // namespace installer
