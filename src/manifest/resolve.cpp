/*
 * Picks the artifact for one version and one platform key out of a parsed manifest.
 */
#include "manifest/manifest.h"
#include "util/quote.h"

namespace manifest {

util::Result<Resolution> Manifest::Resolve(std::string_view requested, std::string_view os,
                                           std::string_view arch) const {
  std::string version(requested);
  // Only one lower-case "v" is dropped: "vv1.2" looks up "v1.2", and "V1.2" is looked up as it is.
  if (!version.empty() && version[0] == 'v') version.erase(0, 1);
  // Latest is used without dropping a "v", so a Latest of "v1.0" is looked up with its "v".
  if (version.empty()) version = Latest;
  // The name and the versions are the manifest's (or the user's) own text.
  const std::string name = util::EscapeNonPrintable(Name);
  // Reached when both the request and Latest are empty, or when the request was just "v" and
  // Latest is empty.
  if (version.empty()) return util::Fail("vantrel: manifest for " + name + " has no versions");

  auto release = Versions.find(version);
  if (release == Versions.end()) {
    return util::Fail("vantrel: version " + util::EscapeNonPrintable(version) +
                      " not found in manifest for " + name);
  }
  // For example, "linux" and "amd64" give the key "linux_amd64".
  std::string key = std::string(os) + "_" + std::string(arch);
  auto artifact = release->second.Artifacts.find(key);
  if (artifact == release->second.Artifacts.end()) {
    return util::Fail("vantrel: no artifact for this platform (" + key + ") in " + name + " " +
                      util::EscapeNonPrintable(version));
  }
  return Resolution{artifact->second, version};
}

}  // namespace manifest
