// errno values as the program's errors, in the form "op path: reason", for the POSIX
// implementations.
#pragma once

#include <string_view>

#include "util/error.h"

namespace platform::posix {

// "op path: reason" with the reason in lower case, like "open /x: permission denied". A
// missing path keeps ErrNotExist() in the chain.
util::Error PathError(std::string_view op, std::string_view path, int err);

}  // namespace platform::posix
