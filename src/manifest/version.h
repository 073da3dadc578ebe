// The two version comparisons. versionLess guards a release's core-version requirement: three
// numbers, pre-release and build suffixes ignored. compareVersions decides whether a newer
// release exists (update, list): any number of dot-separated parts, numbers compared as numbers
// and anything else as text, so "1.2.3-beta" sorts after "1.2.3". The two disagree on purpose
// and are not interchangeable.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace manifest {

// Major, minor and patch of `version`: blanks trimmed, one leading lower-case "v" dropped,
// split at "." into at most three pieces (the third keeps any further dots), each piece cut
// at its first "-" or "+" and read as a decimal integer; unreadable or missing pieces are 0.
// So "1.2.3-rc.1" gives 1,2,3 and "1.2.3.4" gives 1,2,0.
std::array<int64_t, 3> versionParts(std::string_view version);

// True when `a` is older than `b` by versionParts.
bool versionLess(std::string_view a, std::string_view b);

// -1 when `a` is older than `b`, 1 when newer, 0 when equal. One leading lower-case "v" is
// dropped from each side; nothing is trimmed; a missing or empty part counts as "0".
int compareVersions(std::string_view a, std::string_view b);

}  // namespace manifest
