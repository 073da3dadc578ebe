// The version comparison that decides whether a newer release exists (update, list): any
// number of dot-separated parts, numbers compared as numbers and anything else as text, so
// "1.2.3-beta" sorts after "1.2.3". Not interchangeable with manifest::versionLess, which
// guards the core-version requirement and ignores suffixes.
#pragma once

#include <string_view>

namespace cli {

// -1 when `a` is older than `b`, 1 when newer, 0 when equal. One leading lower-case "v" is
// dropped from each side; nothing is trimmed; a missing or empty part counts as "0".
int compareVersions(std::string_view a, std::string_view b);

}  // namespace cli
