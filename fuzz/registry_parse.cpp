// The registry document and its cache: any bytes in registry-cache.json, recorded as fetched
// from the registry in use, are read by registry::readCache without a crash and give what
// registry::Parse gives for the same bytes.
#include <string>

#include "config/config.h"
#include "platform/fs.h"
#include "registry/cache_source.h"
#include "registry/registry.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  fuzz::IsolateEnvironment();
  static const std::string cachePath = [] {
    const std::string path = *config::RegistryCachePath();
    FUZZ_CHECK(platform::WriteFileAtomic(path, "", 0644).has_value(), path);
    return path;
  }();
  fuzz::WriteFileAt(cachePath, bytes);
  FUZZ_CHECK(registry::recordCacheSource(registry::URL(), bytes).has_value(),
             "recording the cache's source");

  util::Result<registry::Registry> cached = registry::readCache(cachePath);
  util::Result<registry::Registry> parsed = registry::Parse(bytes);
  FUZZ_CHECK(cached.has_value() == parsed.has_value(), "readCache and Parse disagree");
  if (!parsed) {
    FUZZ_CHECK(cached.error().message() == parsed.error().message(), parsed.error().message());
    return 0;
  }
  FUZZ_CHECK(cached->Version == parsed->Version && cached->Modules.size() == parsed->Modules.size(),
             "readCache and Parse disagree");
  FUZZ_CHECK(parsed->IsNewerThanSupported() == (parsed->Version > registry::kSupportedVersion), "");
  return 0;
}
