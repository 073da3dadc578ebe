// coreManifestURL: the registry's core manifest when it names one, else the built-in location.
#include "cli/core_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "build_info.h"
#include "support/local_service.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

TEST(CoreManifestURL, FromTheRegistryElseTheBuiltInLocation) {
  testsupport::TempDir home;
  testsupport::LocalService service;
  const std::string fallback = std::string(build_info::kWebOrigin) + "/core.json";
  // The service lives only inside this block, so the URL kept after the block ends names a local
  // address that nothing serves any more; the "unreachable" case points the registry there.
  std::string unreachable;
  {
    testsupport::LocalService gone;
    unreachable = gone.url() + "/registry.json";
  }
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string registryURL;
    std::string want;
  };
  // The "empty" case shows that an empty manifest string counts as no manifest, and "unreachable"
  // is the only case whose registry URL is not the running service.
  const Case cases[] = {
      {"named", 200, R"({"version":2,"core":{"manifest":"https://example.test/c.json"}})", "",
       "https://example.test/c.json"},
      {"empty", 200, R"({"version":2,"core":{"manifest":""},"modules":{}})", "", fallback},
      {"no core", 200, R"({"version":2})", "", fallback},
      {"error status", 500, "oops", "", fallback},
      {"unreachable", 200, "{}", unreachable, fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.reply("GET", "/registry.json", c.status, c.body);
    testsupport::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", home.path())
        .Set("VANTREL_WEB_URL", service.url())  // never the source of the built-in location
        .Set("VANTREL_REGISTRY_URL",
             c.registryURL.empty() ? service.url() + "/registry.json" : c.registryURL);
    // Every case but "named" expects the location built from kWebOrigin, even though
    // VANTREL_WEB_URL points at the running service.
    EXPECT_EQ(cli::coreManifestURL(util::Context::Background()), c.want);
  }
}

}  // namespace
