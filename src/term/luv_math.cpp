#include "term/luv_math.h"

#include <bit>
#include <cstdint>

namespace term::luvmath {

namespace {

// ln 2 split so that k * kLn2Hi is exact for the exponents met here.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kSqrt2 = 1.41421356237309504880;

}  // namespace

double Log(double x) {
  // x = m * 2^e with m in [sqrt(1/2), sqrt(2)); then ln m = 2 atanh(s), s = (m-1)/(m+1).
  auto bits = std::bit_cast<uint64_t>(x);
  int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  if (e == -1023) {  // subnormal: scale into the normal range first
    return Log(x * 0x1p54) - 54 * (kLn2Hi + kLn2Lo);
  }
  double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  if (m >= kSqrt2) {
    m *= 0.5;
    ++e;
  }
  double s = (m - 1) / (m + 1);
  double s2 = s * s;
  // |s| <= 0.172, so s2 <= 0.0295 and the terms past s^23 are below 1e-17 of the sum.
  double sum = 0;
  for (int n = 23; n >= 3; n -= 2) sum = (sum + 1.0 / n) * s2;
  double lnm = 2 * s + 2 * s * sum;
  return e * kLn2Hi + (e * kLn2Lo + lnm);
}

double Exp(double x) {
  // x = k ln2 + r with |r| <= ln2/2; e^x = 2^k e^r.
  double kd = x * 1.44269504088896340736;
  int k = static_cast<int>(kd < 0 ? kd - 0.5 : kd + 0.5);
  double r = (x - k * kLn2Hi) - k * kLn2Lo;
  // Taylor series of e^r to r^18/18!: |r| <= 0.347, remainder below 1e-19.
  double term = 1, sum = 1;
  for (int n = 1; n <= 18; ++n) {
    term *= r / n;
    sum += term;
  }
  return sum * std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

double Pow(double x, double y) { return Exp(y * Log(x)); }

double Cbrt(double x) {
  if (x == 0) return 0;
  double r = Pow(x, 1.0 / 3.0);
  // One Newton step removes the error of 1/3 not being exact in binary.
  return r - (r * r * r - x) / (3 * r * r);
}

}  // namespace term::luvmath
