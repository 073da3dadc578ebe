#include <chrono>
#include <filesystem>
#include <system_error>

#include "build_info.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "registry/cache_source.h"
#include "registry/registry.h"
#include "util/quote.h"

namespace registry {
namespace {

// A cache file younger than this is used without asking the network.
constexpr auto kFreshFor = std::chrono::hours(1);

bool isFresh(const std::string& path) {
  std::error_code ec;
  auto modified = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  // A modification time in the future counts as fresh.
  return std::filesystem::file_time_type::clock::now() - modified < kFreshFor;
}

}  // namespace

std::string URL() {
  std::string override_url = platform::GetenvOr("VANTREL_REGISTRY_URL");
  if (!override_url.empty()) return override_url;
  return DefaultURL();
}

std::string DefaultURL() { return std::string(build_info::kWebOrigin) + "/registry.json"; }

util::Result<Registry> Fetch(const util::Context& ctx) {
  platform::http::Request req;
  req.url = URL();
  req.headers.push_back({"Accept", "application/json"});
  auto resp = platform::http::Do(ctx, req);
  if (!resp) return util::Fail(util::Error::Wrap("vantrel: fetching registry: ", resp.error()));
  if (resp->status_code != 200)
    return util::Fail("vantrel: registry returned " + util::EscapeNonPrintable(resp->status));

  auto parsed = Parse(resp->body);
  if (!parsed) return util::Fail(util::Error::Wrap("vantrel: parsing registry: ", parsed.error()));

  // The cache holds the bytes as received; failing to keep them costs only a later request.
  if (auto path = config::RegistryCachePath();
      path && platform::WriteFileAtomic(*path, resp->body, 0644)) {
    (void)recordCacheSource(req.url, resp->body);
  }
  return parsed;
}

util::Result<Registry> Load(const util::Context& ctx) {
  auto path = config::RegistryCachePath();
  if (path && isFresh(*path)) {
    if (auto cached = readCache(*path)) return cached;
  }
  auto fetched = Fetch(ctx);
  if (fetched) return fetched;
  if (!path) return util::Fail("vantrel: registry unavailable");
  // Any copy, however old, beats no catalogue; the fetch error is dropped silently.
  if (auto cached = readCache(*path)) return cached;
  return fetched;
}

}  // namespace registry
