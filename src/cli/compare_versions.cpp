#include "cli/compare_versions.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace cli {
namespace {

std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// An optional sign followed by decimal digits only, within 64 bits.
std::optional<int64_t> asInteger(std::string_view piece) {
  std::string_view digits = piece;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  if (!a.empty() && a[0] == 'v') a.remove_prefix(1);
  if (!b.empty() && b[0] == 'v') b.remove_prefix(1);
  std::vector<std::string_view> pa = splitDots(a);
  std::vector<std::string_view> pb = splitDots(b);
  size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
  for (size_t i = 0; i < n; ++i) {
    std::string_view x = i < pa.size() && !pa[i].empty() ? pa[i] : "0";
    std::string_view y = i < pb.size() && !pb[i].empty() ? pb[i] : "0";
    auto nx = asInteger(x);
    auto ny = asInteger(y);
    if (nx && ny) {
      if (*nx != *ny) return *nx < *ny ? -1 : 1;
      continue;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace cli
