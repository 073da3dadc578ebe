// Windows command lines: building one from a program path and an argument list, and splitting
// one. Windows hands a program one string; its C runtime splits it again, so each argument is
// quoted such that those rules give it back byte for byte, and the program splits its own
// line by the same rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace platform {

// `arg` as one argument of a command line: unchanged when it is non-empty and holds no
// blank, tab, line break or double quote; otherwise in double quotes, with every double
// quote escaped by a backslash and the backslashes in front of a quote (or of the closing
// quote) doubled.
std::string QuoteWindowsArg(std::string_view arg);

// The program name, first on the line. Its parsing differs from the arguments': it ends at
// the next blank or tab, or at the closing quote when it starts with one, and backslashes
// are taken literally. Hence it is put in quotes when empty or when it holds a blank or tab,
// and it cannot hold a double quote.
util::Result<std::string> QuoteWindowsProgram(std::string_view program);

// `program` followed by each of `args`, quoted as above and separated by one blank. An error
// when the program name holds a double quote or any part holds a NUL byte, which no command
// line can carry.
util::Result<std::string> BuildWindowsCommandLine(std::string_view program,
                                                  const std::vector<std::string>& args);

// The program name and the arguments of `line`, split as the C runtime splits a program's
// command line (the inverse of BuildWindowsCommandLine). The program name runs to the first
// blank or tab outside double quotes, the quotes dropped. Arguments are separated by blanks
// and tabs outside quotes; a double quote opens or closes a quoted part; 2n backslashes
// before a double quote give n backslashes, 2n+1 give n and a literal quote; "" inside a
// quoted part is a literal quote and the part goes on; other backslashes are literal. Works
// on UTF-8 as it is: every byte the rules look at is ASCII.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);

}  // namespace platform
