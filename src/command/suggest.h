// "Did you mean this?" suggestions for a mistyped command word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace command {

// Edit distance (insertions, deletions, substitutions) between two byte strings, with
// ASCII letters compared without regard to case. Memory is linear in the shorter input,
// so a very long argument costs time, not memory.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The names among `candidates` (in their order) within edit distance `maxDistance` of
// `typed`, or of which `typed` is a prefix (ignoring ASCII case).
std::vector<std::string> SuggestionsFor(std::string_view typed,
                                        const std::vector<std::string>& candidates,
                                        std::size_t maxDistance = 2);

}  // namespace command
