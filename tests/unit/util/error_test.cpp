/*
 * Tests that wrapped errors keep their sentinel identity and that VT_TRY hands a failure up to the
 * caller.
 */
#include "util/error.h"

#include <gtest/gtest.h>

namespace {

util::Status fails_with(const util::Error& err) { return util::Fail(err); }

// On failure VT_TRY returns the error early, so the value 1 is never reached.
util::Result<int> forwards(const util::Error& err) {
  VT_TRY(fails_with(err));
  return 1;
}

// Is matches the same sentinel object even through two wraps; identical text, or a new sentinel
// with the same text, does not match.
TEST(Error, SentinelRecognisedThroughWrapping) {
  static const util::Error sentinel = util::Error::Sentinel("vantrel: gone");
  util::Error wrapped =
      util::Error::Wrap("vantrel: outer: ", util::Error::Wrap("middle: ", sentinel));
  EXPECT_EQ(wrapped.message(), "vantrel: outer: middle: vantrel: gone");
  EXPECT_TRUE(util::Is(wrapped, sentinel));
  EXPECT_FALSE(util::Is(util::Error("vantrel: gone"), sentinel)) << "same text, other identity";
  EXPECT_FALSE(util::Is(wrapped, util::Error::Sentinel("vantrel: gone")));
}

TEST(Error, TryPassesTheErrorUp) {
  auto r = forwards(util::Error("boom"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "boom");
}

}  // namespace
