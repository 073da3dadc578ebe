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
// The directory for temporary files.
std::string TempDir();

}  // namespace platform
