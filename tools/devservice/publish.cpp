#include "publish.h"

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "util/context.h"

namespace devservice {
namespace {

// The module site's name for the core's releases. Modules are called through "vantrel-<name>",
// so no module is ever called "vantrel".
constexpr const char* kCoreName = "vantrel";

testsupport::Release ToRelease(const ReleaseFile& r) {
  return {.version = r.version, .archive = r.archive, .zip = r.zip, .requiresCore = r.requiresCore};
}

// The module site lists every release it holds as a module and leaves the registry's core
// manifest empty; this moves the core's entry from the modules to "core".
util::Status MoveCoreEntry(testsupport::LocalService& service, testsupport::ModuleSite& site) {
  auto answer =
      platform::http::Do(util::Context::Background(), {.method = "GET", .url = site.RegistryURL()});
  if (!answer || answer->status_code != 200) {
    return util::Fail("devservice: cannot read back the registry from " + site.RegistryURL());
  }
  auto doc = nlohmann::ordered_json::parse(answer->body, nullptr, false);
  if (!doc.is_object() || !doc.contains("modules") || !doc["modules"].is_object()) {
    return util::Fail("devservice: the module site's registry has no modules object");
  }
  doc["modules"].erase(kCoreName);
  doc["core"] = {{"manifest", site.ManifestURL(kCoreName)}};
  service.reply("GET", "/registry.json", 200, doc.dump(2));
  return {};
}

}  // namespace

util::Status Publish(testsupport::LocalService& service, testsupport::ModuleSite& site,
                     const ReleaseSet& releases) {
  if (releases.modules.contains(kCoreName)) {
    return util::Fail(std::string("devservice: a module may not be called ") + kCoreName);
  }
  for (const auto& [name, list] : releases.modules) {
    for (const auto& r : list) site.AddRelease(name, ToRelease(r));
  }
  if (releases.core.empty()) return {};
  for (const auto& r : releases.core) site.AddRelease(kCoreName, ToRelease(r));
  return MoveCoreEntry(service, site);
}

std::vector<std::string> Describe(const ReleaseSet& releases) {
  auto line = [](const std::string& name, const std::vector<ReleaseFile>& list) {
    std::string text = name;
    for (size_t i = 0; i < list.size(); ++i) {
      text += (i ? ", " : " ") + list[i].version + (list[i].zip ? " (zip)" : " (tar.gz)");
      if (!list[i].requiresCore.empty()) text += " needs core " + list[i].requiresCore;
    }
    return text;
  };
  std::vector<std::string> out;
  for (const auto& [name, list] : releases.modules) out.push_back("module " + line(name, list));
  if (!releases.core.empty()) out.push_back("core " + line(kCoreName, releases.core));
  for (const auto& path : releases.skipped)
    out.push_back("skipped " + path + " (not in the layout)");
  return out;
}

}  // namespace devservice
