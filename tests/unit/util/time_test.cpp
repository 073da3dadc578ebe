/*
 * Checks util::Time: RFC 3339 parsing and both formatters, the zero time, ordering and arithmetic
 * by instant with saturation, FromCivil's carrying of out-of-range fields, and
 * FormatDateHourMinute. Each value keeps the offset it was parsed with, while equality and IsZero
 * compare the instant alone.
 */
#include "util/time.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Time, RFC3339RoundTrips) {
  struct Case {
    const char* in;
    // The output drops trailing fraction zeros, cuts digits past nanoseconds, upper-cases T and Z,
    // and writes a +00:00 offset as Z.
    const char* out;  // FormatRFC3339Nano of the parsed value
    // Whole seconds of the UTC instant: the local reading minus the offset, floored for times
    // before the epoch.
    int64_t unix_seconds;
    // Seconds east of UTC: +03:00 is 10800, -04:30 is -16200 and +23:59 is 86340.
    int32_t offset;
  };
  // The +23:59 case subtracts 86340 from the UTC reading of the same wall clock. The last case
  // floors to -1 with 0.75 s still to add.
  const Case cases[] = {
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", -62135596800, 0},
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", 0, 0},
      {"2026-09-11T22:27:15.5+03:00", "2026-09-11T22:27:15.5+03:00", 1789154835, 10800},
      {"2026-09-11t19:27:15.123456789z", "2026-09-11T19:27:15.123456789Z", 1789154835, 0},
      {"2026-09-11T19:27:15.100Z", "2026-09-11T19:27:15.1Z", 1789154835, 0},
      {"2026-09-11T19:27:15.0000000001Z", "2026-09-11T19:27:15Z", 1789154835, 0},
      {"2026-09-11T14:57:15-04:30", "2026-09-11T14:57:15-04:30", 1789154835, -16200},
      {"2026-09-11T19:27:15+00:00", "2026-09-11T19:27:15Z", 1789154835, 0},
      {"2024-02-29T23:59:59+23:59", "2024-02-29T23:59:59+23:59", 1709251199 - 86340, 86340},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", 253402300799, 0},
      {"1969-12-31T23:59:59.75Z", "1969-12-31T23:59:59.75Z", -1, 0},
  };
  for (const auto& c : cases) {
    auto t = util::ParseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().message();
    EXPECT_EQ(util::FormatRFC3339Nano(*t).value(), c.out) << c.in;
    EXPECT_EQ(t->UnixSeconds(), c.unix_seconds) << c.in;
    EXPECT_EQ(t->OffsetSeconds(), c.offset) << c.in;
  }
  // The zero time is an instant, so the same instant written at +03:00, three hours later on the
  // wall clock, is also zero.
  EXPECT_TRUE(util::ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  EXPECT_TRUE(util::ParseRFC3339("0001-01-01T03:00:00+03:00")->IsZero());
}

TEST(Time, ParseRejectsMalformedAndOutOfRange) {
  // Rejected: no time part, a space for T, no offset, one-digit fields, months 0 and 13, a leap
  // day outside a leap year (a century year included), day 31 in a 30-day month, day 0, hour 24,
  // minute or second 60, an empty fraction, offset hour 24 or minute 60, an offset without a
  // colon, a trailing space, a leading sign, a fraction with no offset, and a comma as the decimal
  // mark.
  for (const char* bad : {"",
                          "2026-09-11",
                          "2026-09-11 19:27:15Z",
                          "2026-09-11T19:27:15",
                          "2026-9-11T19:27:15Z",
                          "2026-13-01T00:00:00Z",
                          "2026-00-01T00:00:00Z",
                          "2026-02-29T00:00:00Z",
                          "1900-02-29T00:00:00Z",
                          "2026-04-31T00:00:00Z",
                          "2026-01-00T00:00:00Z",
                          "2026-01-01T24:00:00Z",
                          "2026-01-01T00:60:00Z",
                          "2026-01-01T00:00:60Z",
                          "2026-01-01T00:00:00.Z",
                          "2026-01-01T00:00:00+24:00",
                          "2026-01-01T00:00:00+01:60",
                          "2026-01-01T00:00:00+0100",
                          "2026-01-01T00:00:00Z ",
                          "+2026-01-01T00:00:00Z",
                          "2026-01-01T00:00:00.5",
                          "2026-01-01T00:00:00,5Z"}) {
    auto t = util::ParseRFC3339(bad);
    ASSERT_FALSE(t) << bad;
    EXPECT_TRUE(t.error().message().starts_with("parsing time \"")) << t.error().message();
  }
  // A century year divisible by 400 is a leap year.
  EXPECT_TRUE(util::ParseRFC3339("2000-02-29T00:00:00Z")) << "a leap year";
}

TEST(Time, ZeroTimeAndFormattingLimits) {
  util::Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(util::FormatRFC3339Nano(zero).value(), "0001-01-01T00:00:00Z");
  // The Unix epoch is a real instant, not the zero time.
  EXPECT_FALSE(util::Time::FromUnix(0).IsZero());
  // 367 days before the zero time lands before year 0; formatting refuses that, just as it refuses
  // anything past year 9999, but accepts year 0.
  auto before_year_0 = zero.Add(-std::chrono::hours(24 * 367));
  EXPECT_FALSE(util::FormatRFC3339Nano(before_year_0)) << before_year_0.Civil().year;
  EXPECT_FALSE(util::FormatRFC3339Nano(util::ParseRFC3339("9999-12-31T23:00:00Z")->Add(2h)));
  EXPECT_EQ(util::FormatRFC3339Nano(util::ParseRFC3339("0000-06-01T00:00:00Z").value()).value(),
            "0000-06-01T00:00:00Z");
}

TEST(Time, ArithmeticAndComparisonByInstant) {
  auto a = util::ParseRFC3339("2026-09-11T22:27:15.5+03:00").value();
  auto b = util::ParseRFC3339("2026-09-11T19:27:15.5Z").value();
  EXPECT_EQ(a, b);
  EXPECT_EQ(util::FormatRFC3339Nano(a.UTC()).value(), "2026-09-11T19:27:15.5Z");
  // Add keeps the offset: 15.5 s plus 1.5 s carries to a whole 17 s, so no fraction is written.
  auto later = a.Add(1500ms);
  EXPECT_EQ(util::FormatRFC3339Nano(later).value(), "2026-09-11T22:27:17+03:00");
  EXPECT_LT(a, later);
  EXPECT_EQ(later.Sub(a), 1500ms);
  EXPECT_EQ(a.Sub(later), -1500ms);
  // Subtracting 600 ms borrows from the second: 15.5 s becomes 14.9 s.
  EXPECT_EQ(util::FormatRFC3339Nano(a.Add(-600ms)).value(), "2026-09-11T22:27:14.9+03:00");
  // FormatRFC3339 truncates the fraction and never rounds, so .999 still shows 15.
  EXPECT_EQ(util::FormatRFC3339(a.UTC()).value(), "2026-09-11T19:27:15Z") << "fraction cut off";
  EXPECT_EQ(util::FormatRFC3339(util::ParseRFC3339("2026-09-11T19:27:15.999Z").value()).value(),
            "2026-09-11T19:27:15Z");
  // Far apart instants saturate instead of overflowing.
  EXPECT_EQ(util::Time().Sub(b), std::chrono::nanoseconds::min());
  EXPECT_EQ(b.Sub(util::Time()), std::chrono::nanoseconds::max());
}

TEST(Time, FromCivilCarriesOver) {
  // Month 13 carries into the next year's month 1.
  util::CivilTime c{.year = 2026, .month = 13, .day = 1, .hour = 0, .minute = 0, .second = 0};
  EXPECT_EQ(util::FormatRFC3339Nano(util::Time::FromCivil(c)).value(), "2027-01-01T00:00:00Z");
  // Day 0 is the day before day 1, and hour 25 carries one day, so the two net to day 1 at 01:00.
  // The 3600 makes that a +01:00 local reading.
  c = {.year = 2024, .month = 3, .day = 0, .hour = 25};
  EXPECT_EQ(util::FormatRFC3339Nano(util::Time::FromCivil(c, 3600)).value(),
            "2024-03-01T01:00:00+01:00");
  // Absurd years saturate instead of overflowing.
  EXPECT_GT(util::Time::FromCivil({.year = INT64_MAX}), util::Time::FromCivil({.year = 9999}));
  EXPECT_LT(util::Time::FromCivil({.year = INT64_MIN}), util::Time());
}

TEST(Time, DateHourMinuteUsesTheTimesOwnOffset) {
  auto t = util::ParseRFC3339("2026-09-11T21:27:59.9+03:00").value();
  // Uses the time's own offset and cuts the seconds, so 59.9 s stays at minute 27; UTC() moves the
  // reading back three hours.
  EXPECT_EQ(util::FormatDateHourMinute(t), "2026-09-11 21:27");
  EXPECT_EQ(util::FormatDateHourMinute(t.UTC()), "2026-09-11 18:27");
  EXPECT_EQ(util::FormatDateHourMinute(util::Time()), "0001-01-01 00:00");
}

}  // namespace
