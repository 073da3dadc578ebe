// Release manifests: any bytes parse without a crash, and Resolve on a parsed manifest either
// fails or gives an artifact that the manifest holds under the version it names.
#include <string>

#include "manifest/manifest.h"
#include "support/fuzz_support.h"

namespace {

void checkResolve(const manifest::Manifest& m, const std::string& requested) {
  util::Result<manifest::Resolution> r = m.Resolve(requested, "windows", "amd64");
  if (!r) {
    FUZZ_CHECK(r.error().message().starts_with("vantrel: "), r.error().message());
    return;
  }
  auto version = m.Versions.find(r->Version);
  FUZZ_CHECK(version != m.Versions.end(), "resolved a version the manifest lacks: " + r->Version);
  auto artifact = version->second.Artifacts.find("windows_amd64");
  FUZZ_CHECK(artifact != version->second.Artifacts.end(),
             "resolved a version without the platform");
  FUZZ_CHECK(artifact->second.URL == r->Artifact.URL &&
                 artifact->second.SHA256 == r->Artifact.SHA256 &&
                 artifact->second.Size == r->Artifact.Size,
             "resolved artifact differs from the manifest's");
  // An explicit request picks exactly that key (one leading "v" dropped); an empty one Latest.
  std::string expected = requested.empty() ? m.Latest : requested;
  if (!requested.empty() && requested[0] == 'v') expected.erase(0, 1);
  FUZZ_CHECK(r->Version == expected, "resolved " + r->Version + " for " + requested);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  util::Result<manifest::Manifest> parsed = manifest::Parse(fuzz::AsText(data, size));
  if (!parsed) return 0;
  checkResolve(*parsed, "");
  checkResolve(*parsed, parsed->Latest);
  for (const auto& [key, version] : parsed->Versions) {
    checkResolve(*parsed, key);
    checkResolve(*parsed, "v" + key);
  }
  return 0;
}
