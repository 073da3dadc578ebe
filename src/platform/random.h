// Cryptographically secure random bytes from the operating system.
#pragma once

#include <cstddef>
#include <string>

#include "util/error.h"

namespace platform {

// Fills `buf` with `size` secure random bytes.
util::Status FillRandom(void* buf, size_t size);

// `size` secure random bytes.
util::Result<std::string> RandomBytes(size_t size);

}  // namespace platform
