#include "term/luv_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace term::luvmath;

// The colour conversions raise channel values in (0, 1] to 2.4 and 1/2.4 and take cube roots
// of luminances in (0, 1]; a relative error of 1e-14 is a thousand times finer than anything
// that could move an 8-bit channel.
TEST(LuvMath, AgreesWithTheMathsLibraryOverTheColourRange) {
  for (double x = 1e-9; x <= 1.0; x *= 1.0003) {
    EXPECT_NEAR(Pow(x, 2.4) / std::pow(x, 2.4), 1.0, 1e-14) << x;
    EXPECT_NEAR(Pow(x, 1 / 2.4) / std::pow(x, 1 / 2.4), 1.0, 1e-14) << x;
    EXPECT_NEAR(Cbrt(x) / std::cbrt(x), 1.0, 1e-14) << x;
  }
}

TEST(LuvMath, LogAndExpAcrossMagnitudes) {
  for (double x : {4.9e-324, 1e-300, 1e-20, 0.5, 1.0, 1.5, 2.0, 10.0, 1e20, 1e300}) {
    EXPECT_NEAR(Log(x), std::log(x), 1e-15 * std::max(1.0, std::fabs(std::log(x)))) << x;
  }
  EXPECT_EQ(Log(1.0), 0.0);
  for (double x : {-690.0, -20.0, -1.0, -1e-12, 0.0, 1e-12, 0.3466, 1.0, 20.0, 690.0}) {
    EXPECT_NEAR(Exp(x) / std::exp(x), 1.0, 1e-14) << x;
  }
  EXPECT_EQ(Cbrt(0.0), 0.0);
  EXPECT_EQ(Cbrt(8.0), 2.0);
}

}  // namespace
