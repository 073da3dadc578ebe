/*
 * Compares hex digests ignoring letter case; an empty expected digest always fails.
 */
#include "installer/checksum.h"

#include "util/ascii.h"

namespace installer {

bool digestMatches(std::string_view actualHex, std::string_view expectedHex) {
  return !expectedHex.empty() && util::EqualFoldASCII(actualHex, expectedHex);
}

}  // namespace installer
