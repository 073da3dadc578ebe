/*
 * Builds each state-file path by joining one fixed name onto Dir(), so every one of them fails
 * exactly when Dir() does, with Dir()'s error.
 */
#include "config/config.h"
#include "platform/env.h"
#include "platform/path.h"

namespace config {

util::Result<std::string> Dir() { return platform::VantrelConfigDir(); }

util::Result<std::string> BinDir() {
  // A configuration directory of /home/u/.config/vantrel gives /home/u/.config/vantrel/bin here.
  VT_TRY_ASSIGN(std::string dir, Dir());
  return platform::JoinPath({dir, "bin"});
}

util::Result<std::string> InstalledPath() {
  VT_TRY_ASSIGN(std::string dir, Dir());
  return platform::JoinPath({dir, "installed.json"});
}

util::Result<std::string> RegistryCachePath() {
  VT_TRY_ASSIGN(std::string dir, Dir());
  return platform::JoinPath({dir, "registry-cache.json"});
}

util::Result<std::string> RegistryCacheSourcePath() {
  VT_TRY_ASSIGN(std::string dir, Dir());
  return platform::JoinPath({dir, "registry-cache.source"});
}

}  // namespace config
