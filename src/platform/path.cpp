/*
 * Handles paths lexically, in POSIX or Windows style, without touching the file system.
 * VolumeNameLength splits off a drive ("C:") or a share ("\\server\share"). cleanElements
 * normalises the rest: it drops empty and "." parts and resolves ".." against earlier parts.
 * isClean lets CleanPathAs and JoinPath return an already clean input without copying it apart.
 * DirName and BaseName split at the last separator after the volume.
 */
#include "platform/path.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// In Windows style both '/' and '\\' separate parts; in POSIX style only '/' does.
bool isSep(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `path` (what follows the volume name) is already what cleanElements would make of
// it.
bool elementsAreClean(std::string_view path, PathStyle style) {
  if (path.empty()) return false;
  if (path == ".") return true;
  const char sep = separatorOf(style);
  const bool rooted = isSep(path.front(), style);
  // A Windows path rooted with '/' is not clean, because cleaning rewrites the root to '\\'.
  if (rooted && path.front() != sep) return false;
  size_t i = rooted ? 1 : 0;
  if (i == path.size()) return true;
  // ".." may only lead a relative path.
  bool climbing = !rooted;
  for (;;) {
    const size_t start = i;
    while (i < path.size() && !isSep(path[i], style)) ++i;
    const std::string_view part = path.substr(start, i - start);
    // An empty part comes from a doubled or trailing separator ("a//b", "a/"), and cleaning
    // removes both it and ".".
    if (part.empty() || part == ".") return false;
    if (part != "..") {
      climbing = false;
    } else if (!climbing) {
      return false;
    }
    if (i == path.size()) return true;
    // A '/' separator in Windows style would be rewritten to '\\' by cleaning.
    if (path[i] != sep) return false;
    ++i;
  }
}

// The lexical cleaning of everything after the volume name.
std::string cleanElements(std::string_view path, PathStyle style) {
  const bool rooted = !path.empty() && isSep(path.front(), style);
  std::vector<std::string_view> parts;
  // The number of separators plus one is an upper bound on the number of parts.
  parts.reserve(static_cast<size_t>(
      std::count_if(path.begin(), path.end(), [&](char c) { return isSep(c, style); }) + 1));
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSep(path[i], style)) ++i;
    size_t start = i;
    while (i < path.size() && !isSep(path[i], style)) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the previous named part: "a/b/../c" becomes "a/c". With nothing to remove,
      // a relative path keeps it ("../../x") and a rooted one drops it ("/../x" becomes "/x").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  const char sep = separatorOf(style);
  std::string out;
  out.reserve(path.size() + 1);
  if (rooted) out += sep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  // When every part cancels out, as in "a/..", the result is "."; a rooted path keeps its
  // separator and gives "/".
  if (out.empty()) out = ".";
  return out;
}

// The volume name with its separators in the platform's form.
std::string volumeOf(std::string_view path, PathStyle style) {
  std::string vol(path.substr(0, VolumeNameLength(path, style)));
  for (char& c : vol) {
    // In Windows style, "//srv/share" becomes "\\\\srv\\share".
    if (c == '/') c = separatorOf(style);
  }
  return vol;
}

// A drive volume is exactly two characters, and a share volume is at least five, so the length
// alone tells them apart.
bool isUnc(std::string_view volume) { return volume.size() > 2; }

// Whether CleanPathAs would return `path` unchanged: the common case, a path joined from clean
// parts, then costs one scan and no copies.
bool isClean(std::string_view path, PathStyle style) {
  const size_t volume = VolumeNameLength(path, style);
  return path.substr(0, volume).find('/') == std::string_view::npos &&
         elementsAreClean(path.substr(volume), style);
}

}  // namespace

size_t VolumeNameLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return 0;
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  // \\server\share: two separators, a server name, one separator, a share name. "\\.\" and
  // "\\?\" device paths are not shares and have no volume name here.
  if (path.size() < 5 || !isSep(path[0], style) || !isSep(path[1], style) ||
      isSep(path[2], style) || path[2] == '.' || path[2] == '?') {
    return 0;
  }
  size_t n = 3;
  while (n < path.size() && !isSep(path[n], style)) ++n;
  // For "\\\\srv\\share\\x", n stops at the '\\' after "srv". The share name must then start with
  // neither a separator nor '.'. The result is 11, the length of "\\\\srv\\share".
  if (n + 1 >= path.size() || isSep(path[n + 1], style) || path[n + 1] == '.') return 0;
  ++n;
  while (n < path.size() && !isSep(path[n], style)) ++n;
  return n;
}

bool IsAbsPathAs(std::string_view path, PathStyle style) {
  const size_t volume = VolumeNameLength(path, style);
  // A share counts as absolute even with nothing after it.
  if (isUnc(path.substr(0, volume))) return true;
  // Without a volume, a Windows path is never absolute: "\\x" is relative to the current drive.
  // "C:x" also fails the separator test below.
  if (style == PathStyle::Windows && volume == 0) return false;
  return path.size() > volume && isSep(path[volume], style);
}

bool IsAbsPath(std::string_view path) { return IsAbsPathAs(path, kNativePathStyle); }

std::string CleanPathAs(std::string_view path, PathStyle style) {
  if (isClean(path, style)) return std::string(path);
  const std::string vol = volumeOf(path, style);
  std::string_view rest = path.substr(vol.size());
  if (rest.empty()) {
    // A share alone stays as it is; "C:" is the current directory of drive C.
    return isUnc(vol) ? vol : vol + ".";
  }
  return vol + cleanElements(rest, style);
}

std::string DirNameAs(std::string_view path, PathStyle style) {
  const std::string vol = volumeOf(path, style);
  size_t pos = path.size();
  while (pos > vol.size() && !isSep(path[pos - 1], style)) --pos;
  std::string dir = cleanElements(path.substr(vol.size(), pos - vol.size()), style);
  // A share with nothing after it, such as "\\\\srv\\share", stays as the share instead of
  // becoming "\\\\srv\\share.".
  if (dir == "." && isUnc(vol)) return vol;
  return vol + dir;
}

std::string CleanPath(std::string_view path) { return CleanPathAs(path, kNativePathStyle); }

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    // Empty elements add no separator: {"a", "", "b"} gives "a/b", and all-empty elements give ""
    // rather than ".".
    if (e.empty()) continue;
    if (!joined.empty()) joined += kPathSeparator;
    joined += e;
  }
  if (joined.empty()) return "";
  if (isClean(joined, kNativePathStyle)) return joined;
  return CleanPath(joined);
}

std::string DirName(std::string_view path) { return DirNameAs(path, kNativePathStyle); }

std::string BaseName(std::string_view path) {
  path.remove_prefix(VolumeNameLength(path, kNativePathStyle));
  if (path.empty()) return ".";
  while (path.size() > 1 && isSep(path.back(), kNativePathStyle)) path.remove_suffix(1);
  if (path.size() == 1 && isSep(path[0], kNativePathStyle)) return std::string(1, kPathSeparator);
  size_t pos = path.size();
  while (pos > 0 && !isSep(path[pos - 1], kNativePathStyle)) --pos;
  return std::string(path.substr(pos));
}

}  // namespace platform
