// Process environment, as UTF-8 text on every platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace platform {

// The variable's value, or nothing when it is unset.
std::optional<std::string> Getenv(const std::string& name);
// The variable's value; "" when unset.
std::string GetenvOr(const std::string& name, std::string fallback = "");
// The whole environment as "NAME=value" entries.
std::vector<std::string> Environ();
// The user's home directory, or an error when it cannot be determined.
util::Result<std::string> HomeDir();
// The directory of per-user configuration on every platform, Windows included:
// $XDG_CONFIG_HOME when it holds an absolute path, otherwise <home>/.config. An empty or
// relative value is ignored (the XDG rule), so the working directory never becomes the place
// modules and credentials are read from. An error only when there is no home directory.
util::Result<std::string> ConfigHome();
// The program's configuration directory: ConfigHome() + "/vantrel".
util::Result<std::string> VantrelConfigDir();
// The directory for temporary files.
std::string TempDir();

}  // namespace platform
