/*
 * Tests how FormatDuration prints durations and how RoundDuration rounds them to a multiple,
 * including zero, negatives and the limits of nanoseconds.
 */
#include "util/duration.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Below a second the largest fitting unit is used; from a minute up, the cases show minutes and
// seconds always printed after larger units; the two extremes print without overflow.
TEST(Duration, Format) {
  const std::pair<nanoseconds, const char*> cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1100ns, "1.1\u00b5s"},
      {2200us, "2.2ms"},
      {500ms, "500ms"},
      {1500ms, "1.5s"},
      {-5s, "-5s"},
      {-1ns, "-1ns"},
      {2min, "2m0s"},
      {1h + 59min, "1h59m0s"},
      {1h + 5min, "1h5m0s"},
      {2h, "2h0m0s"},
      {45min, "45m0s"},
      {3h + 2min + 1s + 5ms, "3h2m1.005s"},
      {59s + 999999999ns, "59.999999999s"},
      {nanoseconds::max(), "2562047h47m16.854775807s"},
      {nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(util::FormatDuration(d), text) << d.count();
}

// A zero multiple returns the input unchanged, and the extremes come back as they are instead of
// overflowing.
TEST(Duration, RoundHalvesAwayFromZero) {
  struct Case {
    nanoseconds d, m, want;
  };
  const Case cases[] = {
      {90s, 1min, 2min},  // a half rounds up
      {89s, 1min, 1min},
      {20s, 1min, 0s},
      {30s, 1min, 1min},
      {29999ms, 1min, 0s},
      {1h + 4min + 31s, 1min, 1h + 5min},
      {-90s, 1min, -2min},  // and away from zero when negative
      {-89s, 1min, -1min},
      {7s, 0s, 7s},
      {nanoseconds::max(), 1h, nanoseconds::max()},
      {nanoseconds::min(), 1h, nanoseconds::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(util::RoundDuration(c.d, c.m), c.want) << c.d.count();
}

}  // namespace
