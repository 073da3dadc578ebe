// A point in time with nanoseconds and a fixed zone offset, covering at least the years 1 to
// 9999 (std::chrono's nanosecond time points end in the years 1677 and 2262), with RFC 3339
// formatting and parsing. The current time with the local zone's offset comes from
// platform::Now() (platform/clock.h).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

// Calendar fields of a Time in its own offset.
struct CivilTime {
  int64_t year = 1;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int nanosecond = 0;
};

class Time {
 public:
  // The zero time, 0001-01-01T00:00:00Z: the value of a time that was never set.
  Time() = default;

  // The instant `seconds` (+ `nanos`, 0..999999999) after 1970-01-01T00:00:00Z, shown in a
  // zone `offset_seconds` east of UTC.
  static Time FromUnix(int64_t seconds, int32_t nanos = 0, int32_t offset_seconds = 0);
  // The instant of a calendar date and time read in a zone `offset_seconds` east of UTC.
  // Fields are not range-checked here: out-of-range values carry over (month 13 is January
  // of the next year).
  static Time FromCivil(const CivilTime& civil, int32_t offset_seconds = 0);
  // The current instant in UTC, from the standard clock. (platform::Now() adds the local
  // zone's offset.)
  static Time NowUTC();

  bool IsZero() const { return seconds_ == 0 && nanos_ == 0; }

  int64_t UnixSeconds() const;
  int32_t Nanosecond() const { return nanos_; }
  int32_t OffsetSeconds() const { return offset_; }
  CivilTime Civil() const;

  // The same instant shown in UTC, or in another fixed offset.
  Time UTC() const { return In(0); }
  Time In(int32_t offset_seconds) const;

  // Later by `d` (earlier when negative); the offset is kept.
  Time Add(std::chrono::nanoseconds d) const;
  // This instant minus `other`, saturated at the limits of std::chrono::nanoseconds.
  std::chrono::nanoseconds Sub(const Time& other) const;
  // Rounded down to whole seconds (towards the past).
  Time TruncateToSeconds() const;

  // Compared by instant: the same instant in two offsets is equal.
  friend bool operator==(const Time& a, const Time& b) {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  int64_t seconds_ = 0;  // since 0001-01-01T00:00:00Z, so that the default value is the zero time
  int32_t nanos_ = 0;    // 0..999999999
  int32_t offset_ = 0;   // seconds east of UTC
};

// "2026-09-11T22:27:15.5+03:00": the fraction to nanoseconds with trailing zeros dropped (none
// when zero), "Z" for offset zero, else ±hh:mm. A year outside 0..9999 is an error.
Result<std::string> FormatRFC3339Nano(const Time& t);
// As FormatRFC3339Nano without any fraction: the fraction is cut off, not rounded.
Result<std::string> FormatRFC3339(const Time& t);

// Any RFC 3339 date-time: "T" or "t" between date and time, an optional fraction of one or
// more digits (digits beyond nanoseconds are cut off), "Z", "z" or ±hh:mm. Fields are checked
// strictly (month 1-12, the day against the month and leap years, hour 0-23, minute and
// second 0-59, offset below 24 hours). The result keeps the text's offset.
Result<Time> ParseRFC3339(std::string_view text);

// "2026-09-11 21:27": the date, a blank, the hour and minute, in the time's own offset (pass
// platform::InLocalZone(t) for the computer's local time). Years beyond four digits are
// written in full.
std::string FormatDateHourMinute(const Time& t);

}  // namespace util
