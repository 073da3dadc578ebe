// Scratch directories: a uniquely named directory made for one operation, and removal of a
// whole tree when the operation ends.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace platform {

// Creates a new directory in `parent` named `prefix` + a random string, owner-only, never
// reusing an existing one. Gives its path.
util::Result<std::string> MakeTempDir(const std::string& parent, std::string_view prefix);

// Removes `path` and everything below it; a missing path is not an error. Symbolic links are
// removed, never followed.
util::Status RemoveAll(const std::string& path);

}  // namespace platform
