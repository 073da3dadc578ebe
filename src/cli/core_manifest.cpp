#include "cli/core_manifest.h"

#include "build_info.h"
#include "registry/registry.h"

namespace cli {

std::string coreManifestURL(const util::Context& ctx) {
  // A registry failure is not the user's concern here: the built-in location still works.
  auto reg = registry::Fetch(ctx);
  if (!reg || reg->Core.Manifest.empty()) return std::string(build_info::kWebOrigin) + "/core.json";
  return reg->Core.Manifest;
}

}  // namespace cli
