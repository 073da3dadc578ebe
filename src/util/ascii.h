// Text comparisons on ASCII letters only, the same in every locale.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// `s` with its ASCII letters in lower case.
std::string ToLowerASCII(std::string_view s);

// White space as the C locale's isspace has it.
inline constexpr std::string_view kASCIISpace = " \t\n\v\f\r";

// `s` without any of `chars` at either end.
std::string_view Trim(std::string_view s, std::string_view chars = kASCIISpace);

}  // namespace util
