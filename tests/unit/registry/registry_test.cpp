/*
 * Tests the registry client against a local HTTP service and a temporary config home. The fixture
 * points XDG_CONFIG_HOME and VANTREL_REGISTRY_URL at these, so Fetch, Load and URL use them. Fetch
 * stores the exact response bytes as the cache, plus a source record holding the URL and the
 * SHA-256 of those bytes. Load then chooses between a fresh cache, the network and a stale cache,
 * judged by the cache's age and by whether the record matches. writeCache builds caches of a
 * chosen age and origin, and registryRequests counts how often the service was asked.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "build_info.h"
#include "support/local_service.h"
#include "support/module_site.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace registry {
namespace {

using namespace std::chrono_literals;

// A version-2 document. "plovo" has a manifest and a repo; "bare" has only a description and
// parses with an empty Manifest.
constexpr const char* kDoc = R"({"version": 2, "core": {"manifest": "https://x.test/core.json"},
  "modules": {"plovo": {"description": "Plovo", "manifest": "https://x.test/plovo.json",
                        "repo": "https://git.test/plovo"},
              "bare": {"description": "no manifest yet"}}})";

class RegistryTest : public ::testing::Test {
 protected:
  // The variables are set in the constructor body, after home_ and service_ have been built in
  // member order, so the path and the URL already exist.
  RegistryTest() {
    env_.Set("XDG_CONFIG_HOME", home_.path());
    env_.Set("VANTREL_REGISTRY_URL", service_.url() + "/registry.json");
  }
  std::string cachePath() const { return home_.file("vantrel/registry-cache.json"); }
  std::string sourcePath() const { return home_.file("vantrel/registry-cache.source"); }
  // A cache as Fetch leaves it: the bytes, and the record of the registry they came from
  // (by default the one the fixture's runs use).
  void writeCache(const std::string& bytes, std::chrono::minutes age,
                  const std::string& from = "") {
    testsupport::WriteTextFile(cachePath(), bytes);
    // The modification time is set back by age, and Load judges freshness from it: 59 minutes
    // counts as fresh and 61 as stale in the tests below.
    std::filesystem::last_write_time(cachePath(),
                                     std::filesystem::file_time_type::clock::now() - age);
    testsupport::WriteTextFile(sourcePath(), sourceRecord(from.empty() ? URL() : from, bytes));
  }
  // The record is the URL, a newline, the hex SHA-256 of the bytes and a final newline. Load
  // requires an exact match, so even one extra newline after it rejects the cache.
  static std::string sourceRecord(const std::string& url, const std::string& bytes) {
    return url + "\n" + testsupport::Sha256Hex(bytes) + "\n";
  }
  size_t registryRequests() const { return service_.requests("GET", "/registry.json").size(); }

  testsupport::TempDir home_;
  testsupport::LocalService service_;
  testsupport::ScopedEnv env_;
};

TEST_F(RegistryTest, FetchParsesAndKeepsTheExactBytes) {
  service_.reply("GET", "/registry.json", 200, kDoc);
  auto reg = Fetch(util::Context::Background());
  ASSERT_TRUE(reg) << reg.error().message();
  EXPECT_EQ(reg->Version, 2);
  EXPECT_FALSE(reg->IsNewerThanSupported());
  EXPECT_EQ(reg->Core.Manifest, "https://x.test/core.json");
  EXPECT_EQ(reg->Modules.at("plovo").Repo, "https://git.test/plovo");
  EXPECT_EQ(reg->Modules.at("bare").Manifest, "");

  EXPECT_EQ(testsupport::ReadTextFile(cachePath()), kDoc);
  EXPECT_EQ(testsupport::ReadTextFile(sourcePath()), sourceRecord(URL(), kDoc));
  struct stat st {};
  ASSERT_EQ(::stat(cachePath().c_str(), &st), 0);
  // Fetch writes the cache file with mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto requests = service_.requests("GET", "/registry.json");
  ASSERT_EQ(requests.size(), 1u);
  // Fetch made exactly one request, and it sent Accept: application/json.
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

TEST_F(RegistryTest, SchemaVersionDecidesTheNote) {
  // A version of 3 is newer, while a version of 2 or no version at all is not.
  for (auto [doc, newer] : {std::pair{R"({"version": 3})", true},
                            {R"({"VERSION": 2})", false},
                            {R"({"modules": {}})", false}}) {
    auto reg = Parse(doc);
    ASSERT_TRUE(reg) << doc;
    EXPECT_EQ(reg->IsNewerThanSupported(), newer) << doc;
  }
  // A version given as a string is a parse error, not just "not newer".
  EXPECT_FALSE(Parse(R"({"version": "2"})"));
}

TEST_F(RegistryTest, FailedFetchesLeaveTheCacheAlone) {
  writeCache("previous", 5min);
  struct Case {
    int status;
    std::string body;
    std::string wantPrefix;
  };
  // Any status other than 200, even the success code 201, is an error named by its status line. A
  // non-JSON body fails at parsing. In every case the cache still holds "previous".
  const Case cases[] = {
      {503, kDoc, "vantrel: registry returned 503 Service Unavailable"},
      {201, kDoc, "vantrel: registry returned 201 Created"},
      {200, "<html><body>maintenance</body></html>", "vantrel: parsing registry: "},
      // Cut at 1 MiB, the document no longer parses.
      {200, R"({"version": 2, "pad": ")" + std::string(1 << 20, 'x') + R"("})",
       "vantrel: parsing registry: "},
  };
  for (const auto& c : cases) {
    service_.reply("GET", "/registry.json", c.status, c.body);
    auto reg = Fetch(util::Context::Background());
    ASSERT_FALSE(reg) << c.status;
    EXPECT_EQ(reg.error().message().rfind(c.wantPrefix, 0), 0u) << reg.error().message();
    EXPECT_EQ(testsupport::ReadTextFile(cachePath()), "previous");
  }
}

TEST_F(RegistryTest, LoadUsesAFreshCacheWithoutARequest) {
  service_.reply("GET", "/registry.json", 200, R"({"modules": {"network": {}}})");
  // The cache is 59 minutes old and its record matches URL(), so Load serves it without a request.
  // A network reply would have given "network" instead.
  writeCache(R"({"modules": {"cached": {}}})", 59min);
  auto reg = Load(util::Context::Background());
  ASSERT_TRUE(reg) << reg.error().message();
  EXPECT_TRUE(reg->Modules.count("cached"));
  EXPECT_EQ(registryRequests(), 0u);
}

TEST_F(RegistryTest, LoadFetchesWhenTheCacheIsStaleOrBroken) {
  service_.reply("GET", "/registry.json", 200, R"({"modules": {"network": {}}})");
  // One cache is 61 minutes old, past the hour; the other is fresh but does not parse. Each one
  // leads to a fetch that overwrites the cache.
  for (auto [bytes, age] :
       {std::pair{R"({"modules": {"cached": {}}})", 61min}, {"not json", 1min}}) {
    writeCache(bytes, age);
    auto reg = Load(util::Context::Background());
    ASSERT_TRUE(reg) << reg.error().message();
    EXPECT_TRUE(reg->Modules.count("network")) << bytes;
  }
  // One request was made per case, and the cache now holds the network bytes.
  EXPECT_EQ(registryRequests(), 2u);
  EXPECT_EQ(testsupport::ReadTextFile(cachePath()), R"({"modules": {"network": {}}})");
}

TEST_F(RegistryTest, LoadFallsBackToAStaleCacheSilently) {
  service_.reply("GET", "/registry.json", 500, "down");
  // The cache is a day old and the service answers 500. Load still returns the cached registry and
  // no error, after one attempted request.
  writeCache(R"({"modules": {"cached": {}}})", 24 * 60min);
  auto reg = Load(util::Context::Background());
  ASSERT_TRUE(reg) << reg.error().message();
  EXPECT_TRUE(reg->Modules.count("cached"));
  EXPECT_EQ(registryRequests(), 1u);
}

// A cache is used only for the registry it came from: not for another URL, not when the
// record no longer matches the bytes (a crash between the two writes, or two runs for two
// registries writing at once), and not without a record.
TEST_F(RegistryTest, LoadNeverUsesACacheOfAnotherRegistry) {
  const std::string kCached = R"({"modules": {"cached": {}}})";
  const std::string other = service_.url() + "/other.json";
  // Each case leaves a cache that is only a minute old, so its age alone would qualify it; only
  // the record decides that it is refused.
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"another URL", [&] { writeCache(kCached, 1min, other); }},
      {"a URL that extends ours", [&] { writeCache(kCached, 1min, URL() + "x"); }},
      {"a record of other bytes",
       [&] {
         writeCache(kCached, 1min);
         testsupport::WriteTextFile(sourcePath(), sourceRecord(URL(), R"({"modules": {}})"));
       }},
      {"a record with more after it",
       [&] {
         writeCache(kCached, 1min);
         // The record is correct except for one more newline, which is enough to reject it.
         testsupport::WriteTextFile(sourcePath(), sourceRecord(URL(), kCached) + "\n");
       }},
      {"no record",
       [&] {
         writeCache(kCached, 1min);
         std::filesystem::remove(sourcePath());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh, it is passed over for the network ...
    service_.reply("GET", "/registry.json", 200, R"({"modules": {"network": {}}})");
    // The cache is written again here because the previous iteration's successful Load replaced
    // the cache and the record with the network bytes.
    c.write();
    auto reg = Load(util::Context::Background());
    ASSERT_TRUE(reg) << reg.error().message();
    EXPECT_FALSE(reg->Modules.count("cached"));
    EXPECT_TRUE(reg->Modules.count("network"));
    // ... and without a network it is no fallback either.
    service_.reply("GET", "/registry.json", 500, "down");
    // The cache is rewritten once more, since the Load just above stored the network reply as a
    // valid cache.
    c.write();
    reg = Load(util::Context::Background());
    ASSERT_FALSE(reg);
    // With no usable cache, Load returns the fetch error unchanged.
    EXPECT_EQ(reg.error().message(), "vantrel: registry returned 500 Internal Server Error");
  }
}

TEST_F(RegistryTest, LoadWithoutCacheOrNetworkGivesTheFetchError) {
  std::string url;
  {
    // The service is destroyed at the end of this block, so url names a port where nothing
    // answers.
    testsupport::LocalService gone;
    url = gone.url() + "/registry.json";
  }
  env_.Set("VANTREL_REGISTRY_URL", url);
  auto reg = Load(util::Context::Background());
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error().message().rfind("vantrel: fetching registry: ", 0), 0u)
      << reg.error().message();
  // A failed fetch creates no cache file.
  EXPECT_FALSE(std::filesystem::exists(cachePath()));
}

TEST_F(RegistryTest, EmptyOverrideMeansTheBuiltInURL) {
  env_.Set("VANTREL_REGISTRY_URL", "");
  // An empty override falls back to kWebOrigin followed by /registry.json, while a non-empty
  // override is used as given, leading blank and all.
  EXPECT_EQ(URL(), std::string(build_info::kWebOrigin) + "/registry.json");
  env_.Set("VANTREL_REGISTRY_URL", " http://127.0.0.1:1/r.json");
  EXPECT_EQ(URL(), " http://127.0.0.1:1/r.json");  // verbatim
}

}  // namespace
}  // namespace registry
