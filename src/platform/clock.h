// The wall clock and the computer's local time zone.
#pragma once

#include <cstdint>

#include "util/time.h"

namespace platform {

// The current instant, shown in the local zone's offset at this moment.
util::Time Now();

// The current instant at offset zero: for comparing instants, where the zone makes no
// difference and looking it up (a file read on POSIX) would be wasted work.
util::Time NowUtc();

// The local zone's offset east of UTC, in seconds, at the instant `unix_seconds`
// (daylight-saving time included). 0 when the zone cannot be determined.
int32_t LocalOffsetAt(int64_t unix_seconds);

// The same instant shown in the local zone's offset at that instant.
util::Time InLocalZone(const util::Time& t);

}  // namespace platform
