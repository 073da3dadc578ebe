/*
 * Keeps a catalogue of modules and core releases and turns it into routes on a LocalService. Every
 * change calls publish, which rebuilds the registry JSON, each manifest and each archive route and
 * registers them again, replacing the earlier handlers. Releases are ordered by version string, so
 * "1.10.0" is listed before "1.9.0" whatever order they were added in.
 */
#include "module_site.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "archive_builder.h"
#include "binary_runner.h"
#include "platform/sha256.h"
#include "temp_dir.h"

namespace testsupport {

// Publishing at once means even an empty site answers /registry.json.
ModuleSite::ModuleSite(LocalService& service) : service_(service) { publish(); }

void ModuleSite::AddRelease(const std::string& module, const Release& release) {
  Module& m = modules_[module];
  // A release with an existing version replaces it, and `latest` becomes this version even if a
  // newer one was added before.
  m.releases[release.version] = release;
  m.latest = release.version;
  publish();
}

// An unknown module is created without releases, so its manifest names a latest version that is
// missing from "versions".
void ModuleSite::SetLatest(const std::string& module, const std::string& version) {
  modules_[module].latest = version;
  publish();
}

// The module keeps its manifest route; only its registry entry loses the manifest URL.
void ModuleSite::AddEntryWithoutManifest(const std::string& module) {
  modules_[module].hasManifest = false;
  publish();
}

void ModuleSite::SetRegistryVersion(int version) {
  registryVersion_ = version;
  publish();
}

std::string ModuleSite::RegistryURL() const { return service_.url() + "/registry.json"; }

std::string ModuleSite::ManifestURL(const std::string& module) const {
  return service_.url() + "/manifests/" + module + ".json";
}

// An unknown module or version gives the ".tar.gz" path, because `zip` is true only for an
// existing release that sets it.
std::string ModuleSite::ArtifactPath(const std::string& module, const std::string& version) const {
  auto it = modules_.find(module);
  bool zip = it != modules_.end() && it->second.releases.count(version) &&
             it->second.releases.at(version).zip;
  return releasePath("/artifacts/" + module + "-", version, zip);
}

std::string ModuleSite::releasePath(const std::string& prefix, const std::string& version,
                                    bool zip) {
  return prefix + version + (zip ? ".zip" : ".tar.gz");
}

void ModuleSite::AddCoreRelease(const Release& release) {
  core_.releases[release.version] = release;
  core_.latest = release.version;
  publish();
}

std::string ModuleSite::CoreManifestURL() const { return service_.url() + CoreManifestPath(); }

std::string ModuleSite::CoreManifestPath() const { return "/core.json"; }

void ModuleSite::publishManifest(const std::string& name, const Module& m,
                                 const std::string& manifestPath,
                                 const std::string& artifactPrefix) {
  nlohmann::ordered_json manifest = {{"schema", 1},
                                     {"name", name},
                                     {"project", name},
                                     {"latest", m.latest},
                                     {"versions", nlohmann::ordered_json::object()}};
  for (const auto& [version, r] : m.releases) {
    const std::string path = releasePath(artifactPrefix, version, r.zip);
    nlohmann::ordered_json artifact = {
        {"url", service_.url() + path + r.urlSuffix},
        {"sha256", r.sha256.empty() ? Sha256Hex(r.archive) : r.sha256},
        {"size", r.size >= 0 ? r.size : static_cast<int64_t>(r.archive.size())}};
    nlohmann::ordered_json v = {{"released_at", "2026-01-01"},
                                {"artifacts", {{r.platform, artifact}}}};
    if (!r.requiresCore.empty()) v["requires_core"] = r.requiresCore;
    manifest["versions"][version] = v;
    // The archive bytes are copied into the handler, so the route no longer depends on the release
    // map.
    std::string body = r.archive;
    service_.handle("GET", path, [body](const RecordedRequest&) {
      return Reply{.status = 200, .body = body, .content_type = "application/octet-stream"};
    });
  }
  service_.reply("GET", manifestPath, 200, manifest.dump(2));
}

void ModuleSite::publish() {
  nlohmann::ordered_json reg = {{"version", registryVersion_},
                                {"core", {{"manifest", ""}}},
                                {"modules", nlohmann::ordered_json::object()}};
  // Without a core release the core entry keeps its empty manifest string, and no core routes are
  // made.
  if (!core_.releases.empty()) {
    reg["core"]["manifest"] = CoreManifestURL();
    publishManifest("vantrel", core_, CoreManifestPath(), "/artifacts/core/vantrel-");
  }
  for (const auto& [name, m] : modules_) {
    nlohmann::ordered_json entry = {{"description", "The " + name + " module"}};
    if (m.hasManifest) entry["manifest"] = ManifestURL(name);
    reg["modules"][name] = entry;
    publishManifest(name, m, "/manifests/" + name + ".json", "/artifacts/" + name + "-");
  }
  service_.reply("GET", "/registry.json", 200, reg.dump(2));
}

namespace {

std::string fixtureEntry(const std::string& module, const std::string& folder) {
  return (folder.empty() ? "" : folder + "/") + "vantrel-" + module + ".exe";
}

}  // namespace

std::string FixtureTarGz(const std::string& module, const std::string& folder) {
  return MakeTarGz({{fixtureEntry(module, folder), ReadTextFile(FixtureModule())}});
}

std::string FixtureZip(const std::string& module, const std::string& folder) {
  return MakeZip({{fixtureEntry(module, folder), ReadTextFile(FixtureModule())}});
}

// Turns the helper's error result into an exception, so fixtures can use the digest as a plain
// string.
std::string Sha256Hex(const std::string& data) {
  auto hex = platform::Sha256Hex(data);
  if (!hex) throw std::runtime_error(hex.error().message());
  return *hex;
}

}  // namespace testsupport
