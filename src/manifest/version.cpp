#include "manifest/version.h"

#include <charconv>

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

bool versionLess(std::string_view a, std::string_view b) { return versionParts(a) < versionParts(b); }

}  // namespace manifest
