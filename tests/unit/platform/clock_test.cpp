/*
 * Checks platform::LocalOffsetAt, InLocalZone and Now against zones chosen through TZ. The
 * LocalZone fixture keeps the earlier TZ in SetUp and puts it back in TearDown, so later tests see
 * the process's own zone.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "util/time.h"

namespace {

// Switches the process's zone for one test and restores it afterwards.
class LocalZone : public ::testing::Test {
 protected:
  void Use(const char* tz) {
    // tzset must follow setenv so that the C library reads TZ again; without it the old zone stays
    // in effect.
    setenv("TZ", tz, 1);
    tzset();
  }
  void SetUp() override {
    // saved_ stays empty when TZ was unset, so TearDown unsets it rather than setting an empty
    // string.
    if (const char* old = getenv("TZ")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalZone, OffsetIsTheZonesAtThatInstant) {
  // A POSIX zone five hours west of UTC, with daylight time from the second Sunday of March to the
  // first Sunday of November: 12:00Z is 08:00 in July (-4 h) and 07:00 in January (-5 h).
  Use("EST5EDT,M3.2.0,M11.1.0");
  auto summer = util::ParseRFC3339("2026-07-01T12:00:00Z").value();
  auto winter = util::ParseRFC3339("2026-01-15T12:00:00Z").value();
  EXPECT_EQ(platform::LocalOffsetAt(summer.UnixSeconds()), -4 * 3600);
  EXPECT_EQ(platform::LocalOffsetAt(winter.UnixSeconds()), -5 * 3600);
  EXPECT_EQ(util::FormatDateHourMinute(platform::InLocalZone(summer)), "2026-07-01 08:00");
  EXPECT_EQ(util::FormatRFC3339Nano(platform::InLocalZone(winter)).value(),
            "2026-01-15T07:00:00-05:00");
}

TEST_F(LocalZone, NowCarriesTheLocalOffset) {
  Use("UTC-3");  // POSIX zone names count west of UTC: this is +03:00
  const util::Time now = platform::Now();
  EXPECT_EQ(now.OffsetSeconds(), 3 * 3600);
  EXPECT_TRUE(util::FormatRFC3339Nano(now).value().find("+03:00") != std::string::npos);
  // Switching zones within one test checks that Now reads the zone on every call.
  Use("UTC");
  EXPECT_EQ(platform::Now().OffsetSeconds(), 0);
}

}  // namespace
