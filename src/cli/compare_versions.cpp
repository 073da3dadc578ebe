#include "cli/compare_versions.h"

#include <algorithm>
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

// A piece that reads as a decimal integer (an optional sign, then digits only), of any length:
// its sign and its digits without leading zeros (none for zero, which has no sign).
struct Integer {
  bool negative = false;
  std::string_view magnitude;
};

std::optional<Integer> asInteger(std::string_view piece) {
  Integer n;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    n.negative = piece[0] == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  piece.remove_prefix(std::min(piece.find_first_not_of('0'), piece.size()));
  n.magnitude = piece;
  if (piece.empty()) n.negative = false;  // -0 is 0
  return n;
}

// Compares by value, so that a part too long for any machine integer (a date stamp with
// seconds and more) still orders as a number and not as text.
int compareIntegers(const Integer& x, const Integer& y) {
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int c = 0;
  if (x.magnitude.size() != y.magnitude.size()) {
    c = x.magnitude.size() < y.magnitude.size() ? -1 : 1;
  } else if (int t = x.magnitude.compare(y.magnitude); t != 0) {
    c = t < 0 ? -1 : 1;
  }
  return x.negative ? -c : c;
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
      if (int c = compareIntegers(*nx, *ny); c != 0) return c;
      continue;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace cli
