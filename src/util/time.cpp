/*
 * Keeps an instant as whole seconds since 0001-01-01 UTC (seconds_), a nanosecond part held in [0,
 * 1e9) by every constructor here, and a zone offset (offset_) that only changes how the instant is
 * shown. FromUnix, FromCivil and NowUTC build values, Civil and UnixSeconds read them back, and
 * Add and Sub do arithmetic; all of them compute in __int128 and clamp to int64 through Saturate.
 * Format and ParseRFC3339 convert to and from RFC 3339 text via Civil and FromCivil.
 */
#include "util/time.h"

#include <cstdio>
#include <limits>

#include "util/quote.h"

namespace util {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 719162;
// 719162 days times 86400 gives 62135596800 seconds, the gap between the two epochs.
constexpr int64_t kUnixEpochSeconds = kUnixEpochDays * kSecondsPerDay;

int64_t Saturate(__int128 v) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  if (v < lo) return lo;
  if (v > hi) return hi;
  return static_cast<int64_t>(v);
}

// Rounds toward negative infinity, unlike C++ division. For example, FloorDiv(-7, 2) is -3 - 1 =
// -4 and FloorDiv(-1, 1e9) is -1, which lets the remainders used elsewhere stay non-negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 0001-01-01 of a proleptic Gregorian date (month and day may lie outside their
// ranges after normalising the month). After Howard Hinnant's days_from_civil.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Moves whole years out of the month. Month 13 becomes year+1 month 1, and month 0 becomes
  // year-1 month 12.
  y += FloorDiv(m - 1, 12);
  m = m - 1 - FloorDiv(m - 1, 12) * 12 + 1;
  // Counts years from March, so a leap day falls at the end of its year.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days_from_0000_03_01 = era * 146097 + doe;
  // Traced for 0001-01-01: y becomes 0, doy = 1532/5 = 306, doe = 306, so the result is 306 - 306
  // = 0.
  return days_from_0000_03_01 - 306;  // 0000-03-01 lies 306 days before 0001-01-01
}

void CivilFromDays(int64_t days, int64_t& y, int& m, int& d) {
  // Shifts the day count to the March-based count that DaysFromCivil uses before subtracting 306.
  const int64_t z = days + 306;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February are the last months of a March-based year, so they belong to the next
  // calendar year.
  y = yoe + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Expects month in 1..12; ParseRFC3339 checks the month before calling.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Appends `value` (>= 0) as exactly `width` decimal digits. Written out by hand: the session
// expiry is formatted on every module start, and printf's machinery is a cost there.
void appendDigits(std::string& out, int64_t value, int width) {
  // Fills digits from the right, so value must fit in width digits (at most 20); any higher digits
  // are dropped.
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

Result<std::string> Format(const Time& t, bool with_fraction) {
  const CivilTime c = t.Civil();
  // RFC 3339 allows four-digit years only.
  if (c.year < 0 || c.year > 9999) {
    return Fail("time year " + std::to_string(c.year) + " outside of range [0,9999]");
  }
  std::string out;
  // 35 is the longest output: 19 for the date and time, 10 for the dot and nine digits, and 6 for
  // the offset.
  out.reserve(35);
  appendDigits(out, c.year, 4);
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, c.hour, 2);
  out += ':';
  appendDigits(out, c.minute, 2);
  out += ':';
  appendDigits(out, c.second, 2);
  // Only the Nano form writes a fraction, and trailing zeros are removed. For example, 500000000
  // becomes ".5".
  if (with_fraction && c.nanosecond != 0) {
    out += '.';
    appendDigits(out, c.nanosecond, 9);
    while (out.back() == '0') out.pop_back();
  }
  // Sub-minute parts of the offset are dropped. For example, -19800 gives abs_min 330 and is
  // written "-05:30".
  const int32_t off = t.OffsetSeconds();
  if (off == 0) {
    out += 'Z';
  } else {
    const int32_t abs_min = (off < 0 ? -off : off) / 60;
    out += off < 0 ? '-' : '+';
    appendDigits(out, abs_min / 60, 2);
    out += ':';
    appendDigits(out, abs_min % 60, 2);
  }
  return out;
}

// Reads exactly `width` decimal digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t width, int& out) {
  if (pos + width > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

// Folds a negative or oversized nanos into seconds. For example, FromUnix(10, -1) stores Unix
// second 9 with nanos 999999999.
Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds) {
  Time t;
  __int128 s =
      static_cast<__int128>(seconds) + kUnixEpochSeconds + FloorDiv(nanos, kNanosPerSecond);
  t.seconds_ = Saturate(s);
  t.nanos_ = static_cast<int32_t>(nanos - FloorDiv(nanos, kNanosPerSecond) * kNanosPerSecond);
  t.offset_ = offset_seconds;
  return t;
}

Time Time::FromCivil(const CivilTime& c, int32_t offset_seconds) {
  // Beyond ±10^12 years the result saturates anyway; clamping keeps the day count in range.
  constexpr int64_t kYearLimit = 1'000'000'000'000;
  // Clamping the year keeps DaysFromCivil's products inside int64.
  const int64_t year =
      c.year < -kYearLimit ? -kYearLimit : (c.year > kYearLimit ? kYearLimit : c.year);
  const int64_t days = DaysFromCivil(year, c.month, c.day);
  __int128 local = static_cast<__int128>(days) * kSecondsPerDay + int64_t{c.hour} * 3600 +
                   int64_t{c.minute} * 60 + c.second;
  Time t;
  const int64_t extra = FloorDiv(c.nanosecond, kNanosPerSecond);
  // Subtracting the offset turns local time into UTC. For example, 12:00 at +02:00 is stored as
  // 10:00.
  t.seconds_ = Saturate(local - offset_seconds + extra);
  t.nanos_ = static_cast<int32_t>(c.nanosecond - extra * kNanosPerSecond);
  t.offset_ = offset_seconds;
  return t;
}

Time Time::NowUTC() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Floor division keeps the nanosecond part non-negative for clock readings before 1970.
  return FromUnix(FloorDiv(ns, kNanosPerSecond),
                  static_cast<int32_t>(ns - FloorDiv(ns, kNanosPerSecond) * kNanosPerSecond));
}

int64_t Time::UnixSeconds() const {
  return Saturate(static_cast<__int128>(seconds_) - kUnixEpochSeconds);
}

CivilTime Time::Civil() const {
  // Applies the display offset before splitting into a date and a time of day.
  const int64_t local = Saturate(static_cast<__int128>(seconds_) + offset_);
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  const int64_t secs = local - days * kSecondsPerDay;
  CivilTime c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanosecond = nanos_;
  return c;
}

// Keeps the same instant and changes only the offset used by Civil and Format.
Time Time::In(int32_t offset_seconds) const {
  Time t = *this;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::Add(std::chrono::nanoseconds d) const {
  const int64_t ns = d.count();
  const int64_t whole = FloorDiv(ns, kNanosPerSecond);
  int64_t nanos = nanos_ + (ns - whole * kNanosPerSecond);
  __int128 secs = static_cast<__int128>(seconds_) + whole;
  // Both parts are below 1e9, so their sum is below 2e9 and a single carry suffices.
  if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++secs;
  }
  Time t = *this;
  t.seconds_ = Saturate(secs);
  t.nanos_ = static_cast<int32_t>(nanos);
  return t;
}

std::chrono::nanoseconds Time::Sub(const Time& other) const {
  // Widened to __int128 because seconds times 1e9 overflows int64 after about 292 years. The
  // result saturates to the int64 range.
  const __int128 ns = (static_cast<__int128>(seconds_) - other.seconds_) * kNanosPerSecond +
                      (nanos_ - other.nanos_);
  return std::chrono::nanoseconds(Saturate(ns));
}

Time Time::TruncateToSeconds() const {
  Time t = *this;
  t.nanos_ = 0;
  return t;
}

Result<std::string> FormatRFC3339Nano(const Time& t) { return Format(t, true); }
Result<std::string> FormatRFC3339(const Time& t) { return Format(t, false); }

Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&](std::string_view why) {
    return Fail("parsing time " + Quote(s) + " as RFC 3339: " + std::string(why));
  };
  // 2006-01-02T15:04:05
  CivilTime c;
  int year = 0;
  // Digits checks bounds itself, so reading the year before the length test cannot overrun. Either
  // 'T' or 't' is accepted as the separator.
  if (!Digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || s[7] != '-' ||
      (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':' || !Digits(s, 5, 2, c.month) ||
      !Digits(s, 8, 2, c.day) || !Digits(s, 11, 2, c.hour) || !Digits(s, 14, 2, c.minute) ||
      !Digits(s, 17, 2, c.second)) {
    return bad("not in the form YYYY-MM-DDTHH:MM:SS");
  }
  c.year = year;
  if (c.month < 1 || c.month > 12) return bad("month out of range");
  // The day limit follows leap years: 2024-02-29 passes and 2023-02-29 is rejected.
  if (c.day < 1 || c.day > DaysIn(c.year, c.month)) return bad("day out of range");
  if (c.hour > 23) return bad("hour out of range");
  if (c.minute > 59) return bad("minute out of range");
  // A leap second such as 23:59:60 is rejected.
  if (c.second > 59) return bad("second out of range");

  size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    int64_t nanos = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Keeps only the first nine digits and reads any further digits without using them. For
      // ".123", nanos becomes 123 and is then scaled by 10^6 to 123000000.
      if (pos - start < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start) return bad("no digits after the decimal point");
    for (size_t i = pos - start; i < 9; ++i) nanos *= 10;
    c.nanosecond = static_cast<int>(nanos);
  }

  int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh = 0, om = 0;
    // The offset must be exactly six characters in the form ±hh:mm.
    if (pos + 6 > s.size() || !Digits(s, pos + 1, 2, oh) || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om)) {
      return bad("zone offset not in the form ±hh:mm");
    }
    if (oh > 23 || om > 59) return bad("zone offset out of range");
    // For example, "-05:30" gives (5*3600 + 30*60) * -1 = -19800.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad("missing zone offset (Z or ±hh:mm)");
  }
  if (pos != s.size()) return bad("extra text after the time");
  return Time::FromCivil(c, offset);
}

std::string FormatDateHourMinute(const Time& t) {
  const CivilTime c = t.Civil();
  char buf[64];
  // Unlike Format, this has no year range check: years beyond four digits print in full, and the
  // 64-byte buffer holds any int64 year.
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d",
                              static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute);
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace util
