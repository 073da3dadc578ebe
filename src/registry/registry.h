// The module registry: the catalogue of installable modules that the web service publishes
// as one JSON document, its network fetch, and a local cache of the last good copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "util/context.h"
#include "util/error.h"

namespace registry {

// The highest schema version of the document that this build understands.
inline constexpr int64_t kSupportedVersion = 2;

struct Core {
  std::string Manifest;  // URL of the core program's release manifest; may be empty
};

struct Module {
  std::string Description;
  std::string Manifest;  // URL of the module's release manifest; empty: cannot be installed
  std::string Repo;      // source repository link; may be empty
};

struct Registry {
  int64_t Version = 0;  // schema version; absent means 0
  registry::Core Core;
  std::map<std::string, Module> Modules;  // by the name the user gives to `install`

  // True when the document is of a newer schema than this build knows. Such a document is
  // still used in full; the answer only decides whether `install` prints a note.
  bool IsNewerThanSupported() const { return Version > kSupportedVersion; }
};

// Reads a registry document the tolerant way (unknown keys ignored, missing keys empty, key
// names matched without regard to case); a value of the wrong type is an error.
util::Result<Registry> Parse(std::string_view bytes);

// The registry URL: VANTREL_REGISTRY_URL when non-empty (verbatim), else DefaultURL().
std::string URL();
// The web front end's built-in origin followed by "/registry.json".
std::string DefaultURL();

// Always asks the network. On success the exact bytes received also replace the cache file
// (mode 0644; a failure to write it is ignored), and registry-cache.source records that they
// came from URL() (cache_source.h). Errors: "vantrel: fetching registry: <cause>",
// "vantrel: registry returned <status>", "vantrel: parsing registry: <cause>"; an unusable URL
// gives the client's error unwrapped. The cache is untouched on every failure.
util::Result<Registry> Fetch(const util::Context& ctx);

// Cache first: a cache file written less than an hour ago is used without a request;
// otherwise Fetch, and when that fails any readable cached copy, whatever its age, silently.
// Without a cache path the failure is "vantrel: registry unavailable"; with an unreadable
// cache it is Fetch's error.
util::Result<Registry> Load(const util::Context& ctx);

// Reads and parses a cache file; read and parse errors are returned unchanged. A cache that
// registry-cache.source does not tie to URL() is an error: it may be another registry's.
util::Result<Registry> readCache(const std::string& path);

}  // namespace registry
