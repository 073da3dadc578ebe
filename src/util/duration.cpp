#include "util/duration.h"

#include <cstdint>
#include <limits>

namespace util {
namespace {

// Writes v / 10^prec with the fraction's trailing zeros (and then the point) dropped, ending
// at `end` and moving it backwards; returns v / 10^prec.
uint64_t PutFraction(char* buf, int& end, uint64_t v, int prec) {
  bool printed = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>(v % 10);
    printed = printed || digit != 0;
    if (printed) buf[--end] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (printed) buf[--end] = '.';
  return v;
}

void PutInt(char* buf, int& end, uint64_t v) {
  if (v == 0) {
    buf[--end] = '0';
    return;
  }
  while (v > 0) {
    buf[--end] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  // Built from the right; the largest value ("-2562047h47m16.854775808s") fits easily.
  char buf[40];
  int end = sizeof buf;
  const int64_t n = d.count();
  const bool negative = n < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);

  if (u < 1'000'000'000) {
    if (u == 0) return "0s";
    // One of ns, µs, ms, with the fraction in that unit.
    int prec = 0;
    buf[--end] = 's';
    if (u < 1'000) {
      buf[--end] = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      end -= 2;  // "µ" is two bytes in UTF-8
      buf[end] = '\xC2';
      buf[end + 1] = '\xB5';
    } else {
      prec = 6;
      buf[--end] = 'm';
    }
    u = PutFraction(buf, end, u, prec);
    PutInt(buf, end, u);
  } else {
    buf[--end] = 's';
    u = PutFraction(buf, end, u, 9);
    PutInt(buf, end, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--end] = 'm';
      PutInt(buf, end, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--end] = 'h';
        PutInt(buf, end, u);
      }
    }
  }
  if (negative) buf[--end] = '-';
  return std::string(buf + end, sizeof buf - static_cast<size_t>(end));
}

std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds m) {
  using std::chrono::nanoseconds;
  const int64_t mult = m.count();
  if (mult <= 0) return d;
  const __int128 v = d.count();
  // |v % mult| < mult, so twice it and the sums below fit in 128 bits without care.
  const __int128 r = v % mult < 0 ? -(v % mult) : v % mult;
  const bool below_half = r + r < mult;
  __int128 out;
  if (v < 0) {
    out = below_half ? v + r : v - mult + r;
  } else {
    out = below_half ? v - r : v + mult - r;
  }
  if (out > std::numeric_limits<int64_t>::max()) return nanoseconds::max();
  if (out < std::numeric_limits<int64_t>::min()) return nanoseconds::min();
  return nanoseconds(static_cast<int64_t>(out));
}

}  // namespace util
