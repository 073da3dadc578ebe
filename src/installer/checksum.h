// Checking a downloaded archive against its published SHA-256 digest.
#pragma once

#include <string_view>

namespace installer {

// True when `actualHex` equals `expectedHex` without regard to letter case. Nothing is
// trimmed, and an empty expected digest never matches.
bool digestMatches(std::string_view actualHex, std::string_view expectedHex);

}  // namespace installer
