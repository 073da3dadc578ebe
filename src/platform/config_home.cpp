/*
 * Locates the per-user configuration directory, preferring an absolute XDG_CONFIG_HOME and
 * otherwise falling back to .config under the home directory.
 */
#include "platform/env.h"
#include "platform/path.h"

namespace platform {

util::Result<std::string> ConfigHome() {
  if (std::string xdg = GetenvOr("XDG_CONFIG_HOME"); IsAbsPath(xdg)) return CleanPath(xdg);
  VT_TRY_ASSIGN(std::string home, HomeDir());
  return JoinPath({home, ".config"});
}

util::Result<std::string> VantrelConfigDir() {
  VT_TRY_ASSIGN(std::string base, ConfigHome());
  return JoinPath({base, "vantrel"});
}

}  // namespace platform
