// GetSystemTimePreciseAsFileTime needs Windows 8 declarations.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif
#include <windows.h>

#include "platform/clock.h"

namespace platform {
namespace {

// FILETIME counts 100-nanosecond ticks since 1601-01-01T00:00:00Z.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kUnixEpochInTicks = 116'444'736'000'000'000;

int64_t Ticks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

}  // namespace

int32_t LocalOffsetAt(int64_t unix_seconds) {
  // The system's conversion covers the years 1601 to 30827; outside them there is no zone.
  constexpr int64_t kFirst = -11'644'473'600;  // 1601-01-01
  constexpr int64_t kLast = 910'692'730'085;   // 30827-12-31
  if (unix_seconds < kFirst || unix_seconds > kLast) return 0;
  const FILETIME utc_ft = FromTicks(unix_seconds * kTicksPerSecond + kUnixEpochInTicks);
  SYSTEMTIME utc, local;
  FILETIME local_ft;
  // The current zone's rules, as SystemTimeToTzSpecificLocalTime applies them for a null zone
  // (its Ex variant is missing from Wine, where the target's tests run, and aborts there).
  if (!FileTimeToSystemTime(&utc_ft, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &local_ft)) {
    return 0;
  }
  return static_cast<int32_t>((Ticks(local_ft) - Ticks(utc_ft)) / kTicksPerSecond);
}

util::Time NowUtc() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const int64_t since_epoch = Ticks(ft) - kUnixEpochInTicks;
  const int64_t secs = since_epoch / kTicksPerSecond;
  const auto nanos = static_cast<int32_t>((since_epoch % kTicksPerSecond) * 100);
  return util::Time::FromUnix(secs, nanos, 0);
}

util::Time Now() { return InLocalZone(NowUtc()); }

util::Time InLocalZone(const util::Time& t) { return t.In(LocalOffsetAt(t.UnixSeconds())); }

}  // namespace platform
