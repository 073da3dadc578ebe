// Writing the program's UTF-8 text to an output stream.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Writes `text` (UTF-8) to `f` and flushes it. To a Windows console the text goes through the
// console's wide-character interface, so every character shows whatever the console's code
// page; to anything else (pipes, files, POSIX terminals) the bytes go out unchanged. A null
// file or empty text writes nothing.
void WriteText(FILE* f, std::string_view text);

}  // namespace platform
