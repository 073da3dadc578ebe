#include "platform/envmerge.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

namespace platform {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A strict order on names, with (ASCII) case ignored when asked.
bool NameLess(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a < b;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Upper(x) < Upper(y); });
}

}  // namespace

std::string_view EnvName(std::string_view entry) {
  // Search from the second byte, so that "=C:=C:\dir" has the name "=C:".
  size_t eq = entry.find('=', entry.empty() ? 0 : 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string> MergeEnv(std::vector<std::string> base,
                                  const std::vector<std::string>& extra, bool ignoreCase) {
  // Runs on the dispatch road with the whole environment: a few allocations in all rather
  // than one or more per variable, and the base entries moved, not copied.
  const size_t count = base.size() + extra.size();
  std::vector<std::string_view> names;
  names.reserve(count);
  for (const auto& entry : base) names.push_back(EnvName(entry));
  for (const auto& entry : extra) names.push_back(EnvName(entry));
  // Positions by name; equal names keep their order, so a run of one name starts at its
  // first place and ends with the entry that wins.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return NameLess(names[a], names[b], ignoreCase);
  });
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> winnerAt(count, kNone);
  for (size_t run = 0; run < count;) {
    size_t end = run + 1;
    while (end < count && !NameLess(names[order[run]], names[order[end]], ignoreCase)) ++end;
    winnerAt[order[run]] = order[end - 1];
    run = end;
  }

  std::vector<std::string> out;
  out.reserve(count);
  for (size_t winner : winnerAt) {
    if (winner == kNone) continue;
    if (winner < base.size()) {
      out.push_back(std::move(base[winner]));
    } else {
      out.push_back(extra[winner - base.size()]);
    }
  }
  return out;
}

}  // namespace platform
