// Durations as text ("1h5m0s", "1.5s", "500ms") and rounding to a multiple.
#pragma once

#include <chrono>
#include <string>

namespace util {

// Hours, minutes and seconds, with the fraction of a second trimmed of trailing zeros:
// "1h59m0s", "2m0s", "1.5s", "-5s". Below one second a smaller unit with a fraction:
// "500ms", "1.5µs", "7ns". Zero is "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// `d` rounded to the nearest multiple of `m`, halves away from zero; `d` itself when `m` is
// not positive. Saturates at the limits instead of overflowing.
std::chrono::nanoseconds RoundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds m);

}  // namespace util
