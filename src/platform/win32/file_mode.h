// POSIX permission bits on Windows files: the one part that exists there is the read-only
// attribute, set exactly when the owner may not write.
#pragma once

#include <cstdint>
#include <string>

#include "util/error.h"

namespace platform::win32 {

// Applies `mode` to the open file `handle` (a HANDLE); `path` names it in errors.
util::Status ApplyMode(void* handle, const std::string& path, uint32_t mode);

}  // namespace platform::win32
