// Path joining and lexical cleaning in the platform's form.
#pragma once

#include <cstddef>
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

// The two forms of path: "/" only, or "\\" and "/" with drive letters and \\server\share names.
enum class PathStyle { Posix, Windows };
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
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

// The length of the leading volume name: "C:" or "\\server\share" in the Windows form, always 0
// in the POSIX form. Cleaning keeps it as it is and never climbs above it.
size_t VolumeNameLength(std::string_view path, PathStyle style);
// Whether `path` names the same place from every working directory: "/..." in the POSIX form;
// a drive letter followed by a separator ("C:\...") or a share ("\\server\share") in the
// Windows form, where "\x" and "C:x" are relative to the current drive or its directory.
bool IsAbsPathAs(std::string_view path, PathStyle style);
bool IsAbsPath(std::string_view path);
// CleanPath and DirName in a given form, whatever the platform.
std::string CleanPathAs(std::string_view path, PathStyle style);
std::string DirNameAs(std::string_view path, PathStyle style);

}  // namespace platform
