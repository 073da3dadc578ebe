// UTF-8 <-> UTF-16 for the Win32 implementations: the program's strings are UTF-8, the
// system's wide-character functions take and give UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-16 of `text`. Invalid UTF-8 sequences become U+FFFD.
std::wstring Widen(std::string_view text);

// UTF-8 of `text`. Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

}  // namespace platform::win32
