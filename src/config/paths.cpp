#include "config/config.h"
#include "platform/env.h"
#include "platform/path.h"

namespace config {

util::Result<std::string> Dir() {
  if (std::string xdg = platform::GetenvOr("XDG_CONFIG_HOME"); !xdg.empty()) {
    return platform::JoinPath({xdg, "vantrel"});
  }
  VT_TRY_ASSIGN(std::string home, platform::HomeDir());
  return platform::JoinPath({home, ".config", "vantrel"});
}

util::Result<std::string> BinDir() {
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
