#include "term/bytes.h"

#include <cstdio>

namespace term {

namespace {

// "1234567" -> "1,234,567"; texts shorter than four characters come back unchanged.
std::string group(const std::string& digits) {
  if (digits.size() < 4) return digits;
  size_t head = digits.size() % 3;
  std::string out = digits.substr(0, head);
  for (size_t i = head; i < digits.size(); i += 3) {
    if (!out.empty()) out += ',';
    out += digits.substr(i, 3);
  }
  return out;
}

// Fixed-point with `prec` decimals (printf rounds exact halves to even), integer part grouped.
std::string fmtFloat(double x, int prec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", prec, x);
  std::string text(buf);
  auto dot = text.find('.');
  if (dot == std::string::npos) return group(text);
  return group(text.substr(0, dot)) + text.substr(dot);
}

}  // namespace

std::string FmtBytes(int64_t n) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double f = static_cast<double>(n);
  int i = 0;
  while (f >= 1024 && i < 4) {
    f *= 0.0009765625;
    ++i;
  }
  if (i == 0) return std::to_string(n) + " B";
  return fmtFloat(f, 1) + " " + kUnits[i];
}

}  // namespace term
