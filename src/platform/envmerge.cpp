#include "platform/envmerge.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace platform {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Negative, zero or positive as `a` sorts before, with or after `b`, (ASCII) case ignored
// when asked.
int NameCompare(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a.compare(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (char x = Upper(a[i]), y = Upper(b[i]); x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::string_view EnvName(std::string_view entry) {
  // Search from the second byte, so that "=C:=C:\dir" has the name "=C:".
  size_t eq = entry.find('=', entry.empty() ? 0 : 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string_view> MergeEnv(std::span<const std::string_view> base,
                                       std::span<const std::string_view> extra, bool ignoreCase) {
  // Runs on the dispatch road with the whole environment: four small allocations in all, none
  // per variable, and positions and lengths as 32-bit numbers, since every fresh heap page costs a
  // start a page fault. (An environment's entries number far below 2^32: the system bounds its
  // size.)
  const size_t count = base.size() + extra.size();
  auto entry = [&](size_t i) { return i < base.size() ? base[i] : extra[i - base.size()]; };
  // Each entry's name, as the length of its prefix: found once rather than in every comparison.
  std::vector<uint32_t> nameLength(count);
  for (size_t i = 0; i < count; ++i)
    nameLength[i] = static_cast<uint32_t>(EnvName(entry(i)).size());
  auto nameAt = [&](uint32_t i) { return entry(i).substr(0, nameLength[i]); };
  // Positions by name, equal names by position: a run of one name starts at its first place
  // and ends with the entry that wins.
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), uint32_t{0});
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = NameCompare(nameAt(a), nameAt(b), ignoreCase);
    return c != 0 ? c < 0 : a < b;
  });
  // The winner of each run, at the run's first place; the other places stay kNone.
  constexpr uint32_t kNone = static_cast<uint32_t>(-1);
  std::vector<uint32_t> winnerAt(count, kNone);
  size_t kept = 0;
  for (size_t run = 0; run < count; ++kept) {
    size_t end = run + 1;
    while (end < count && NameCompare(nameAt(order[run]), nameAt(order[end]), ignoreCase) == 0)
      ++end;
    winnerAt[order[run]] = order[end - 1];
    run = end;
  }
  std::vector<uint32_t>().swap(order);
  std::vector<uint32_t>().swap(nameLength);
  std::vector<std::string_view> merged;
  merged.reserve(kept);
  for (uint32_t winner : winnerAt) {
    if (winner != kNone) merged.push_back(entry(winner));
  }
  return merged;
}

}  // namespace platform
