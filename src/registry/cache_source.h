// The record of which registry the cache came from. The cache keeps the response's bytes as
// they arrived, so the registry's URL lives beside it, in registry-cache.source: the URL on
// the first line and the SHA-256 of the cache's bytes on the second. The digest ties the two
// files together without a lock: a crash between the two writes, or two runs for different
// registries writing at once, leaves a record that no longer matches the cache, and such a
// cache is not used at all.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace registry {

// Records that the cache now holds `bytes` as fetched from `url`.
util::Status recordCacheSource(const std::string& url, std::string_view bytes);

// Succeeds when the record says that `bytes`, read from the cache file, came from `url`.
util::Status checkCacheSource(const std::string& url, std::string_view bytes);

}  // namespace registry
