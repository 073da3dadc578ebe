// errno values as the program's errors, in the form "op path: reason", for the POSIX
// implementations.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace platform::posix {

// The system's text for an errno value with its first letter in lower case, like "exec format
// error": the same form as the Win32 build's texts.
std::string ErrorText(int err);

// "op path: reason" with the reason in lower case, like "open /x: permission denied". A
// missing path keeps ErrNotExist() in the chain.
util::Error PathError(std::string_view op, std::string_view path, int err);

}  // namespace platform::posix
