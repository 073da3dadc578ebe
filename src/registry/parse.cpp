/*
 * Turns registry JSON into a Registry, and reads the cached copy back, parsing it only after
 * checking that it belongs to the current URL().
 */
#include <utility>

#include "platform/fs.h"
#include "registry/cache_source.h"
#include "registry/registry.h"
#include "util/json.h"

namespace registry {

util::Result<Registry> Parse(std::string_view bytes) {
  VT_TRY_ASSIGN(util::JsonReader doc, util::JsonReader::Parse(bytes));
  Registry r;
  r.Version = doc.Int("version");
  r.Core.Manifest = doc.Object("core").String("manifest");
  for (auto& [name, entry] : doc.Map("modules")) {
    Module m;
    m.Description = entry.String("description");
    m.Manifest = entry.String("manifest");
    m.Repo = entry.String("repo");
    r.Modules[name] = std::move(m);
  }
  // Wrong-typed values met by the reads above surface here, so one bad value fails the whole
  // document.
  VT_TRY(doc.Check());
  return r;
}

util::Result<Registry> readCache(const std::string& path) {
  VT_TRY_ASSIGN(std::string bytes, platform::ReadFile(path, platform::kMaxStateFile));
  VT_TRY(checkCacheSource(URL(), bytes));
  return Parse(bytes);
}

}  // namespace registry
