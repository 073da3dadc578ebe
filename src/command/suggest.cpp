/*
 * Finds near matches for a mistyped word. EditDistance computes a case-insensitive Levenshtein
 * distance using one row of memory. SuggestionsFor keeps, in candidate order, each name within
 * maxDistance or starting with the typed text, ignoring ASCII case.
 */
#include "command/suggest.h"

#include <algorithm>
#include <numeric>

namespace command {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);  // b is the shorter: one row of b.size()+1
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal carries the previous row's value at j-1, the cost of a substitution. A swap counts
    // as two edits: "tset" to "test" is 2.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SuggestionsFor(std::string_view typed,
                                        const std::vector<std::string>& candidates,
                                        std::size_t maxDistance) {
  std::vector<std::string> out;
  for (const auto& name : candidates) {
    // A word far longer than every name cannot be close; skip the quadratic work.
    const bool closeEnough =
        typed.size() <= name.size() + maxDistance && EditDistance(typed, name) <= maxDistance;
    if (closeEnough || hasPrefixIgnoringCase(name, typed)) out.push_back(name);
  }
  return out;
}

}  // namespace command
