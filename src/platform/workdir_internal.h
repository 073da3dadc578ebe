// What the POSIX and Win32 halves of the scratch directories share with their common part.
#pragma once

#include <string>

#include "util/error.h"

namespace platform::workdir {

// Creates the directory `path` for MakeTempDir: true when it was made, false when the name
// is taken; any other failure is an error.
util::Result<bool> CreateNew(const std::string& path);

// The error once every name tried was taken, `pattern` standing for them.
util::Error AllTaken(const std::string& pattern);

}  // namespace platform::workdir
