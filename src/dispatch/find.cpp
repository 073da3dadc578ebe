#include <filesystem>
#include <optional>
#include <system_error>

#include "config/config.h"
#include "dispatch/dispatch.h"
#include "dispatch/internal.h"
#include "platform/path.h"
#include "platform/process.h"
#include "util/quote.h"

namespace dispatch {
namespace {

// `dir` followed by `name`. Not cleaned lexically: a ".." inside a module name must not
// cancel the "vantrel-" element in front of it.
std::string inDir(const std::string& dir, const std::string& name) {
  std::string out = platform::CleanPath(dir);
  if (out.back() != platform::kPathSeparator) out += platform::kPathSeparator;
  return out + name;
}

// The first of the three places that holds `name`; a place that cannot be determined is
// skipped.
std::optional<std::string> search(const std::string& name) {
  if (auto bin = config::BinDir()) {
    std::string candidate = inDir(*bin, name);
    if (isExecutableFile(candidate)) return candidate;
  }
  if (auto dir = launcherDir()) {
    std::string candidate = inDir(*dir, name);
    if (isExecutableFile(candidate)) return candidate;
  }
  if (auto found = platform::LookPath(name)) return *found;
  return std::nullopt;
}

}  // namespace

std::string executableName(std::string_view module) {
  return "vantrel-" + std::string(module) + ".exe";
}

util::Result<std::string> launcherDir() {
  VT_TRY_ASSIGN(std::string exe, platform::ExecutablePath());
  return platform::DirName(exe);
}

bool isExecutableFile(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

util::Result<std::string> Find(const std::string& module) {
  const std::string name = executableName(module);
  // A name that is a path (or a device) is no module: it is not looked for anywhere.
  if (config::CheckModuleName(module)) {
    if (auto found = search(name)) return *found;
  }
  return util::Fail("unknown module " + util::Quote(module) + " (" +
                    util::EscapeNonPrintable(name) +
                    " not found in the managed bin dir, next to vantrel, or on PATH)");
}

}  // namespace dispatch
