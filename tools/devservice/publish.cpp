/*
 * Turns a ReleaseSet read from disk into registrations on a test module site, and into readable
 * summary lines. Publish refuses a set with a module named like the core, then adds each module's
 * releases and then the core's, keeping each vector's order. Describe builds one line per module,
 * one for the core if it has releases, and one per skipped path.
 */
#include "publish.h"

namespace devservice {
namespace {

// The name of the core in its manifest and in what Describe prints. Modules are called through
// "vantrel-<name>", so no module may be called "vantrel".
constexpr const char* kCoreName = "vantrel";

testsupport::Release ToRelease(const ReleaseFile& r) {
  return {.version = r.version, .archive = r.archive, .zip = r.zip, .requiresCore = r.requiresCore};
}

}  // namespace

util::Status Publish(testsupport::ModuleSite& site, const ReleaseSet& releases) {
  // The name check comes before any AddRelease call, so a refused set leaves the site untouched.
  if (releases.modules.contains(kCoreName)) {
    return util::Fail(std::string("devservice: a module may not be called ") + kCoreName);
  }
  for (const auto& [name, list] : releases.modules) {
    for (const auto& r : list) site.AddRelease(name, ToRelease(r));
  }
  for (const auto& r : releases.core) site.AddCoreRelease(ToRelease(r));
  return {};
}

std::vector<std::string> Describe(const ReleaseSet& releases) {
  auto line = [](const std::string& name, const std::vector<ReleaseFile>& list) {
    std::string text = name;
    for (size_t i = 0; i < list.size(); ++i) {
      // The first entry is preceded by a space and later ones by ", ". For example, [1.0.0 zip
      // needing core 0.2.0, 1.1.0 tar.gz] gives "hello 1.0.0 (zip) needs core 0.2.0, 1.1.0
      // (tar.gz)".
      text += (i ? ", " : " ") + list[i].version + (list[i].zip ? " (zip)" : " (tar.gz)");
      if (!list[i].requiresCore.empty()) text += " needs core " + list[i].requiresCore;
    }
    return text;
  };
  std::vector<std::string> out;
  for (const auto& [name, list] : releases.modules) out.push_back("module " + line(name, list));
  // No core line is printed when the core has no releases.
  if (!releases.core.empty()) out.push_back("core " + line(kCoreName, releases.core));
  for (const auto& path : releases.skipped)
    out.push_back("skipped " + path + " (not in the layout)");
  return out;
}

}  // namespace devservice
