#include "platform/path.h"

#include <vector>

namespace platform {
namespace {

bool is_sep(char c) {
  return c == '/' || (kPathSeparator == '\\' && c == '\\');
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = is_sep(path.front());
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  if (rooted) out += kPathSeparator;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += kPathSeparator;
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += kPathSeparator;
    joined += e;
  }
  if (joined.empty()) return "";
  return CleanPath(joined);
}

std::string DirName(std::string_view path) {
  size_t pos = path.size();
  while (pos > 0 && !is_sep(path[pos - 1])) --pos;
  return CleanPath(path.substr(0, pos));
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && is_sep(path.back())) path.remove_suffix(1);
  if (path.size() == 1 && is_sep(path[0])) return std::string(1, kPathSeparator);
  size_t pos = path.size();
  while (pos > 0 && !is_sep(path[pos - 1])) --pos;
  return std::string(path.substr(pos));
}

}  // namespace platform
