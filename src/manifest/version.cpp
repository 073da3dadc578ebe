#include "manifest/version.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace manifest {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The piece up to its first "-" or "+" as a decimal number; anything else (empty, letters,
// too large) is 0. Cutting at the first sign character leaves no sign to read.
int64_t pieceValue(std::string_view piece) {
  piece = piece.substr(0, piece.find_first_of("-+"));
  if (piece.empty()) return 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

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

std::array<int64_t, 3> versionParts(std::string_view version) {
  while (!version.empty() && isBlank(version.front())) version.remove_prefix(1);
  while (!version.empty() && isBlank(version.back())) version.remove_suffix(1);
  if (!version.empty() && version[0] == 'v') version.remove_prefix(1);

  std::array<int64_t, 3> parts{0, 0, 0};
  for (int i = 0; i < 3 && !version.empty(); ++i) {
    std::string_view piece = version;
    auto dot = version.find('.');
    if (i < 2 && dot != std::string_view::npos) {
      piece = version.substr(0, dot);
      version.remove_prefix(dot + 1);
    } else {
      version = {};
    }
    parts[i] = pieceValue(piece);
  }
  return parts;
}

bool versionLess(std::string_view a, std::string_view b) {
  return versionParts(a) < versionParts(b);
}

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

}  // namespace manifest
