#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <limits>

#include "platform/clock.h"

namespace platform {

int32_t LocalOffsetAt(int64_t unix_seconds) {
  // time_t is 64-bit here; localtime_r fails only for instants far outside any calendar.
  if (unix_seconds < std::numeric_limits<time_t>::min() ||
      unix_seconds > std::numeric_limits<time_t>::max()) {
    return 0;
  }
  // localtime_r need not read TZ by itself; tzset() does, once.
  static const bool zone_loaded = (tzset(), true);
  (void)zone_loaded;
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

util::Time NowUtc() {
  // The system call itself, not the vDSO's clock_gettime: a run reads the clock a few times
  // at most (dispatch once, for the session's expiry), and the vDSO's first call faults in
  // its data pages and the C library's wrapper, three page faults that cost far more than
  // one system call, on a virtual machine most of all.
  struct timespec ts {};
  ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
  return util::Time::FromUnix(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), 0);
}

util::Time Now() { return InLocalZone(NowUtc()); }

util::Time InLocalZone(const util::Time& t) { return t.In(LocalOffsetAt(t.UnixSeconds())); }

}  // namespace platform
