// Win32 error codes as the program's errors, in the same "op path: reason" form as the
// POSIX implementations.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace platform::win32 {

// The system's text for a Win32 error code, with the first letter in lower case and without
// the trailing period and line break ("the system cannot find the file specified"); the
// code in decimal when the system has no text for it.
std::string ErrorText(unsigned long code);

// True for the codes that mean a file or directory does not exist.
bool IsNotExist(unsigned long code);

// "op path: reason"; ErrNotExist() is in the chain when the code means a missing path.
util::Error PathError(std::string_view op, std::string_view path, unsigned long code);

}  // namespace platform::win32
