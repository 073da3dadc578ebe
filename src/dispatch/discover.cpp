#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "config/config.h"
#include "dispatch/dispatch.h"
#include "dispatch/internal.h"
#include "platform/env.h"
#include "platform/path.h"

namespace dispatch {
namespace {

// One directory to scan and the source its finds are reported with.
struct place {
  std::string dir;
  source src;
};

std::vector<place> placesToScan() {
  std::vector<place> places;
  if (auto bin = config::BinDir()) places.push_back({*bin, sourceManaged});
  if (auto dir = launcherDir()) places.push_back({*dir, sourceExternal});
  std::string path = platform::GetenvOr("PATH");
  size_t start = 0;
  for (;;) {
    size_t end = path.find(platform::kPathListSeparator, start);
    std::string dir =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) places.push_back({dir, sourceExternal});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return places;
}

// The names of the entries of `dir` that are not directories, in name order; none when
// the directory cannot be read.
std::vector<std::string> fileNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The module name an entry stands for, or "" when it is not a module executable.
std::string moduleNameOf(std::string_view name) {
  constexpr std::string_view kExe = ".exe";
  constexpr std::string_view kPrefix = "vantrel-";
  if (name.ends_with(kExe)) name.remove_suffix(kExe.size());
  if (name == "vantrel" || !name.starts_with(kPrefix)) return "";
  return std::string(name.substr(kPrefix.size()));
}

}  // namespace

std::vector<Discovered> Discover() {
  std::vector<Discovered> found;
  std::set<std::string> seen;
  for (const auto& [dir, src] : placesToScan()) {
    for (const auto& name : fileNames(dir)) {
      std::string module = moduleNameOf(name);
      // A name that dispatch would refuse is no module; the first place in the search order
      // wins.
      if (!config::CheckModuleName(module) || !seen.insert(module).second) continue;
      found.push_back({module, platform::JoinPath({dir, name}), src});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Discovered& a, const Discovered& b) { return a.Module < b.Module; });
  return found;
}

}  // namespace dispatch
