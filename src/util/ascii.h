// Text comparisons on ASCII letters only, the same in every locale.
#pragma once

#include <string_view>

namespace util {

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace util
