// Checking a downloaded archive against its published SHA-256 digest.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace installer {

// True when `actualHex` equals `expectedHex` without regard to letter case. Nothing is
// trimmed, and an empty expected digest never matches.
bool digestMatches(std::string_view actualHex, std::string_view expectedHex);

// Hashes the whole file and compares the digest with `expectedHex` (see digestMatches).
// A mismatch gives "vantrel: checksum mismatch for <base name of path>"; open and read errors
// are returned unchanged.
util::Status verifyChecksum(const std::string& path, std::string_view expectedHex);

}  // namespace installer
