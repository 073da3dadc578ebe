/*
 * Builds a Manifest from a JSON document: the top-level fields, then each version with its
 * per-platform artifacts, copied key by key.
 */
#include <utility>

#include "manifest/manifest.h"
#include "util/json.h"

namespace manifest {

util::Result<Manifest> Parse(std::string_view bytes) {
  VT_TRY_ASSIGN(util::JsonReader doc, util::JsonReader::Parse(bytes));
  Manifest m;
  m.Schema = doc.Int("schema");
  m.Name = doc.String("name");
  m.Project = doc.String("project");
  m.Latest = doc.String("latest");
  for (auto& [key, release] : doc.Map("versions")) {
    Version v;
    v.ReleasedAt = release.String("released_at");
    v.RequiresCore = release.String("requires_core");
    for (auto& [platform, artifact] : release.Map("artifacts")) {
      Artifact a;
      a.URL = artifact.String("url");
      a.SHA256 = artifact.String("sha256");
      a.Size = artifact.Int("size");
      v.Artifacts[platform] = std::move(a);
    }
    m.Versions[key] = std::move(v);
  }
  // The reads above do not stop on a wrong-typed value. Their errors surface only here, after
  // everything was read, and fail the whole parse.
  VT_TRY(doc.Check());
  return m;
}

}  // namespace manifest
