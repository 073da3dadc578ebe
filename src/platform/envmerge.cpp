#include "platform/envmerge.h"

#include <string>
#include <unordered_map>

namespace platform {
namespace {

std::string KeyOf(std::string_view name, bool ignoreCase) {
  std::string key(name);
  if (ignoreCase) {
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return key;
}

}  // namespace

std::string_view EnvName(std::string_view entry) {
  // Search from the second byte, so that "=C:=C:\dir" has the name "=C:".
  size_t eq = entry.find('=', entry.empty() ? 0 : 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string> MergeEnv(const std::vector<std::string>& base,
                                  const std::vector<std::string>& extra, bool ignoreCase) {
  std::vector<std::string> out;
  out.reserve(base.size() + extra.size());
  std::unordered_map<std::string, size_t> position;
  position.reserve(base.size() + extra.size());
  auto add = [&](const std::string& entry) {
    auto [it, inserted] = position.try_emplace(KeyOf(EnvName(entry), ignoreCase), out.size());
    if (inserted) {
      out.push_back(entry);
    } else {
      out[it->second] = entry;
    }
  };
  for (const auto& entry : base) add(entry);
  for (const auto& entry : extra) add(entry);
  return out;
}

}  // namespace platform
