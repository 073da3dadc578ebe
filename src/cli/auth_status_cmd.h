// Pieces of `auth status` that tests reach directly.
#pragma once

#include <string>

#include "util/time.h"

namespace cli {

// "unknown" for the zero time, "expired" when `t` is not after `now`, otherwise
// "valid for 1h5m0s (until 2026-09-11 21:27)": the time left rounded to whole minutes
// (halves up) and `t` in the computer's local time zone.
std::string expiryLine(const util::Time& t, const util::Time& now);
std::string expiryLine(const util::Time& t);

}  // namespace cli
