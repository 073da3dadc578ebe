// Path joining and lexical cleaning in the platform's form.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathSeparator = '/';
inline constexpr char kPathListSeparator = ':';
#endif

// Lexically cleans a path: duplicate separators and "." elements removed, ".." resolved
// where it can be; "" becomes ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with one separator and cleans the result; "" when all are empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);

// Everything before the last separator, cleaned ("." when there is none).
std::string DirName(std::string_view path);
// The last element, without trailing separators ("." for "", the separator for a root).
std::string BaseName(std::string_view path);

}  // namespace platform
