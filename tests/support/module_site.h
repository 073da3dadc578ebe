// A module catalogue on top of LocalService: the registry document, one release manifest per
// module and the release archives, served the way the web service publishes them.
//
//   testsupport::LocalService service;
//   testsupport::ModuleSite site(service);
//   site.AddRelease("plovo", {.version = "1.2.0", .archive = testsupport::FixtureTarGz("plovo")});
//   env VANTREL_REGISTRY_URL = site.RegistryURL();
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "local_service.h"

namespace testsupport {

struct Release {
  std::string version;
  std::string archive;       // the bytes served for the artifact
  bool zip = false;          // the artifact URL ends in ".zip", else ".tar.gz"
  std::string sha256;        // the published digest; empty: the archive's own
  std::string requiresCore;  // "requires_core"; empty: left out
  std::string platform = "windows_amd64";
  int64_t size = -1;      // the declared size; -1: the archive's length
  std::string urlSuffix;  // appended to the artifact URL (e.g. "?download=1")
};

class ModuleSite {
 public:
  explicit ModuleSite(LocalService& service);

  // Adds a release (and the module, at first use) and makes it the latest. Routes are
  // (re)registered at once.
  void AddRelease(const std::string& module, const Release& release);
  void SetLatest(const std::string& module, const std::string& version);
  // A registry entry without a manifest URL.
  void AddEntryWithoutManifest(const std::string& module);
  // The registry's "version" (schema) number.
  void SetRegistryVersion(int version);

  // Adds a release of the core itself (the registry's "core" entry; its manifest names
  // "vantrel") and makes it the latest. The archive holds the executable as the caller packed
  // it.
  void AddCoreRelease(const Release& release);

  std::string RegistryURL() const;
  std::string CoreManifestURL() const;
  // Path of the core's manifest on the service.
  std::string CoreManifestPath() const;
  std::string ManifestURL(const std::string& module) const;
  // Path of a release's artifact on the service (no query).
  std::string ArtifactPath(const std::string& module, const std::string& version) const;

 private:
  struct Module {
    std::string latest;
    std::map<std::string, Release> releases;
    bool hasManifest = true;
  };
  void publish();
  // Where a release's archive is served: `prefix` + version + ".zip" or ".tar.gz".
  static std::string releasePath(const std::string& prefix, const std::string& version, bool zip);
  void publishManifest(const std::string& name, const Module& m, const std::string& manifestPath,
                       const std::string& artifactPrefix);

  LocalService& service_;
  int registryVersion_ = 2;
  std::map<std::string, Module> modules_;
  Module core_;
};

// The fixture module program, packed as "vantrel-<module>.exe" (under `folder` when given).
std::string FixtureTarGz(const std::string& module, const std::string& folder = "");
std::string FixtureZip(const std::string& module, const std::string& folder = "");
// SHA-256 of `data`, lower-case hex.
std::string Sha256Hex(const std::string& data);

}  // namespace testsupport
