#include "platform/envmerge.h"

#include <cstdint>

namespace platform {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  if (!ignoreCase) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// FNV-1a over the name, (ASCII) upper-cased when case is ignored, so that names that compare
// equal hash alike.
uint32_t NameHash(std::string_view name, bool ignoreCase) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(ignoreCase ? Upper(c) : c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string_view EnvName(std::string_view entry) {
  // Search from the second byte, so that "=C:=C:\dir" has the name "=C:".
  size_t eq = entry.find('=', entry.empty() ? 0 : 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string_view> MergeEnv(std::span<const std::string_view> base,
                                       std::span<const std::string_view> extra, bool ignoreCase) {
  // Runs on the dispatch road with the whole environment: one pass over it, three small
  // allocations in all and none per variable, positions as 32-bit numbers, since every fresh
  // heap page costs a start a page fault. (An environment's entries number far below 2^32: the
  // system bounds its size.)
  const size_t count = base.size() + extra.size();
  auto entry = [&](size_t i) { return i < base.size() ? base[i] : extra[i - base.size()]; };
  constexpr uint32_t kNone = static_cast<uint32_t>(-1);
  // Each name's first position, in an open-addressed table at most half full.
  size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  std::vector<uint32_t> firstOf(capacity, kNone);
  // The entry that wins each name, at the name's first position; the other positions stay kNone.
  std::vector<uint32_t> winnerAt(count, kNone);
  size_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view name = EnvName(entry(i));
    size_t slot = NameHash(name, ignoreCase) & (capacity - 1);
    while (firstOf[slot] != kNone && !SameName(EnvName(entry(firstOf[slot])), name, ignoreCase))
      slot = (slot + 1) & (capacity - 1);
    if (firstOf[slot] == kNone) {
      firstOf[slot] = i;
      ++kept;
    }
    winnerAt[firstOf[slot]] = i;
  }
  std::vector<uint32_t>().swap(firstOf);
  std::vector<std::string_view> merged;
  merged.reserve(kept);
  for (uint32_t winner : winnerAt) {
    if (winner != kNone) merged.push_back(entry(winner));
  }
  return merged;
}

}  // namespace platform
