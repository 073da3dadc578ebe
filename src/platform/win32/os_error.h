// Win32 error codes as the program's errors, in the same "op path: reason" form as the
// POSIX implementations.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace platform::win32 {

// The text of `code` in the message table of `module` (a module handle; nullptr: the
// system's), in English where the table has it, without the trailing period and line break
// and with its inserts unfilled; "" when the table has no text for it.
std::string MessageText(void* module, unsigned long code);

// The system's text for a Win32 error code, with the first letter in lower case and without
// the trailing period and line break ("the system cannot find the file specified"); the
// code in decimal when the system has no text for it. Some texts name the thing that failed
// through an insert ("%1 is not a valid Win32 application"): `subject` takes its place, or
// "it" when there is no subject.
std::string ErrorText(unsigned long code, std::string_view subject = {});

// `text` with each insert ("%1", "%2", ..., also in the form "%1!s!") replaced by `subject`.
// Other percent signs stay as they are.
std::string FillInserts(std::string_view text, std::string_view subject);

// True for the codes that mean a file or directory does not exist.
bool IsNotExist(unsigned long code);

// "op path: reason"; ErrNotExist() is in the chain when the code means a missing path.
util::Error PathError(std::string_view op, std::string_view path, unsigned long code);

}  // namespace platform::win32
