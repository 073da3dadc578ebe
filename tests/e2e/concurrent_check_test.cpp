// The checks of `update` and `list --check-updates` fetch manifests side by side, and print
// exactly what a check of one module after another prints: the same lines in name order, with
// manifests that fail, answer slowly (earlier names slowest, so they finish last) or redirect.
// The registry is fetched once when many checks need it at the same moment, again after a
// failure, and the local service sees no more connections than there are fetch slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/concurrent_checks.h"
#include "modules_fixture.h"

namespace {

using e2emodules::ModulesE2E;
using e2emodules::RecordEntry;
using namespace std::chrono_literals;

const std::string kChecking = "Checking for updates...\n✓ Checking for updates\n";

std::string Name(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "m%02d", i);
  return name;
}

std::string Stages(const std::string& module) {
  return module + ": resolving...\n" + module + ": downloading...\n" + module + ": verifying...\n" +
         module + ": installing...\n";
}

// A manifest whose latest release is 1.0.0.
std::string UpToDateManifest(const std::string& name) {
  return R"({"name":")" + name + R"(","latest":"1.0.0","versions":{}})";
}

class ConcurrentCheckE2E : public ModulesE2E {
 protected:
  static constexpr int kModules = 36;

  // m00..m35 installed at 1.0.0, three times as many as are checked at once, each answering in
  // its own way by i % 6: 0 and 5 the stored URL works; 1 no stored URL (the registry's);
  // 2 the stored URL redirects; 3 the manifest fails (the registry holds the same URL);
  // 4 the stored URL is gone and the registry's works. Earlier names answer later. m05, m07
  // and m22 have 1.1.0 out, m22 with a wrong digest. "orphan" has no manifest anywhere.
  void PrepareScene() {
    const std::string archive = testsupport::FixtureTarGz("mod");
    std::vector<RecordEntry> record;
    for (int i = 0; i < kModules; ++i) {
      const std::string name = Name(i);
      site_.AddRelease(name, {.version = "1.0.0", .archive = "x"});
      if (i == 5 || i == 7)
        site_.AddRelease(name, {.version = "1.1.0", .archive = testsupport::FixtureTarGz(name)});
      if (i == 22)
        site_.AddRelease(name,
                         {.version = "1.1.0", .archive = archive, .sha256 = std::string(64, 'a')});
    }
    for (int i = 0; i < kModules; ++i) {
      const std::string name = Name(i);
      std::string stored = site_.ManifestURL(name);
      switch (i % 6) {
        case 1:
          stored = "";
          break;
        case 2:
          stored = service_.url() + "/moved/" + name + ".json";
          service_.reply("GET", "/moved/" + name + ".json", 302, "",
                         {{"Location", site_.ManifestURL(name)}});
          break;
        case 3:
          service_.reply("GET", "/manifests/" + name + ".json", 500, "oops");
          break;
        case 4:
          stored = service_.url() + "/gone/" + name + ".json";
          break;
      }
      service_.delay("/manifests/" + name + ".json",
                     std::chrono::milliseconds(12 * (kModules - 1 - i)));
      record.push_back({name, "1.0.0", stored});
    }
    record.push_back({"orphan", "1.0.0", ""});
    WriteRecord(record);
  }
};

TEST_F(ConcurrentCheckE2E, UpdatePrintsWhatACheckInNameOrderPrints) {
  PrepareScene();
  // Names given in reverse order, two of them not installed.
  std::vector<std::string> args = {"zz", "orphan"};
  for (int i = kModules - 1; i >= 0; --i) args.push_back(Name(i));
  args.push_back("aa");
  args.insert(args.begin(), "update");

  std::string results = "aa: not installed (use `vantrel install aa`)\n";
  std::string problems;
  for (int i = 0; i < kModules; ++i) {
    const std::string name = Name(i);
    if (i % 6 == 3) {
      problems +=
          name +
          ": checking for updates failed: vantrel: manifest returned 500 Internal Server Error\n";
    } else if (i != 5 && i != 7 && i != 22) {
      results += name + " up to date (1.0.0)\n";
    }
  }
  problems += "orphan: not in registry, cannot update\n";
  results += "zz: not installed (use `vantrel install zz`)\n";

  auto r = Run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kChecking + results + Stages("m05") + Stages("m07") +
                       "m22: resolving...\nm22: downloading...\nm22: verifying...\n"
                       "✗ m22: vantrel: checksum mismatch for archive.tar.gz\n"
                       "✓ m05 1.0.0 -> 1.1.0\n"
                       "✓ m07 1.0.0 -> 1.1.0\n");
  EXPECT_EQ(
      r.err,
      problems + "✗ m22: update failed\n✗ 7 modules could not be checked and 1 update failed\n");
  // Needed by twenty modules, most of them at the same moment: fetched once.
  EXPECT_EQ(service_.requests("GET", "/registry.json").size(), 1u);
  // Installed one after another, in name order; the failed one stays as it was.
  const auto installed = nlohmann::json::parse(testsupport::ReadTextFile(record()))["modules"];
  EXPECT_EQ(installed["m05"]["version"], "1.1.0");
  EXPECT_EQ(installed["m07"]["version"], "1.1.0");
  EXPECT_EQ(installed["m22"]["version"], "1.0.0");
}

TEST_F(ConcurrentCheckE2E, ListPrintsWhatACheckInNameOrderPrints) {
  PrepareScene();
  // The list check has no registry fallback: a failing or gone manifest gets no note.
  std::string table;
  auto row = [&](const std::string& name, const std::string& note) {
    char line[64];
    std::snprintf(line, sizeof line, "%-8s%-7s%-27s\n", name.c_str(), "1.0.0", note.c_str());
    table += line;
  };
  for (int i = 0; i < kModules; ++i)
    row(Name(i), (i == 5 || i == 7) ? " update available: 1.1.0 " : "");
  row("orphan", "");
  auto r = Run({"list", "--check-updates"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kChecking + "Installed modules\n" + table);
  EXPECT_EQ(r.err, "");
}

TEST_F(ConcurrentCheckE2E, TheRegistryIsFetchedOnceWhenAllChecksNeedItAtOnce) {
  std::vector<RecordEntry> record;
  for (int i = 0; i < 24; ++i) {
    site_.AddRelease(Name(i), {.version = "1.0.0", .archive = "x"});
    record.push_back({Name(i), "1.0.0", ""});
  }
  WriteRecord(record);
  service_.delay("/registry.json", 300ms);  // every check asks while the first fetch runs
  auto r = Run({"update"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string results;
  for (int i = 0; i < 24; ++i) results += Name(i) + " up to date (1.0.0)\n";
  EXPECT_EQ(r.out, kChecking + results);
  EXPECT_EQ(service_.requests("GET", "/registry.json").size(), 1u);
}

TEST_F(ConcurrentCheckE2E, AFailedRegistryFetchIsTriedAgainByTheNextLookup) {
  // alpha needs the registry at once and gets a 503; beta needs it only after its stored URL
  // failed, which happens once the registry has been asked, and gets it.
  site_.AddRelease("alpha", {.version = "1.0.0", .archive = "x"});
  site_.AddRelease("beta", {.version = "1.0.0", .archive = "x"});
  const std::string registry = R"({"version":2,"modules":{"alpha":{"manifest":")" +
                               site_.ManifestURL("alpha") + R"("},"beta":{"manifest":")" +
                               site_.ManifestURL("beta") + R"("}}})";
  struct Fetches {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
  };
  auto fetches = std::make_shared<Fetches>();
  service_.handle("GET", "/registry.json",
                  [registry, fetches](const testsupport::RecordedRequest&) {
                    std::lock_guard lock(fetches->mu);
                    fetches->cv.notify_all();
                    if (fetches->count++ == 0)
                      return testsupport::Reply{.status = 503, .body = "busy"};
                    return testsupport::Reply{.status = 200, .body = registry};
                  });
  service_.handle("GET", "/gone/beta.json", [fetches](const testsupport::RecordedRequest&) {
    std::unique_lock lock(fetches->mu);
    fetches->cv.wait_for(lock, 20s, [&] { return fetches->count > 0; });
    return testsupport::Reply{.status = 404, .body = "404 page not found"};
  });
  WriteRecord({{"alpha", "1.0.0", ""}, {"beta", "1.0.0", service_.url() + "/gone/beta.json"}});
  auto r = Run({"update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kChecking + "beta up to date (1.0.0)\n");
  EXPECT_EQ(
      r.err,
      "alpha: checking for updates failed: vantrel: registry returned 503 Service Unavailable\n"
      "✗ 1 module could not be checked\n");
  EXPECT_EQ(service_.requests("GET", "/registry.json").size(), 2u);
}

// Manifests answered after 100 ms by a service that keeps connections open, counting the
// requests in progress at once.
class KeptAliveService {
 public:
  explicit KeptAliveService(int modules) {
    service_.reply("GET", "/registry.json", 200, R"({"version":2,"modules":{}})");
    for (int i = 0; i < modules; ++i) {
      const std::string body = UpToDateManifest(Name(i));
      service_.handle("GET", "/manifests/" + Name(i) + ".json",
                      [this, body](const testsupport::RecordedRequest&) {
                        {
                          std::lock_guard lock(mu_);
                          most_ = std::max(most_, ++now_);
                        }
                        std::this_thread::sleep_for(100ms);
                        std::lock_guard lock(mu_);
                        --now_;
                        return testsupport::Reply{.status = 200, .body = body};
                      });
    }
  }

  std::string url() const { return service_.url(); }
  size_t manifestRequests() const {
    size_t n = 0;
    for (const auto& r : service_.requests()) n += r.path.starts_with("/manifests/");
    return n;
  }
  size_t connections() const {
    std::set<std::string> peers;
    for (const auto& r : service_.requests()) peers.insert(r.peer);
    return peers.size();
  }
  int mostAtOnce() {
    std::lock_guard lock(mu_);
    return most_;
  }
  void clear() {
    service_.clear_requests();
    std::lock_guard lock(mu_);
    most_ = 0;
  }

 private:
  std::mutex mu_;
  int now_ = 0;
  int most_ = 0;
  testsupport::LocalService service_{testsupport::LocalService::Connections::kKeptAlive};
};

TEST_F(ConcurrentCheckE2E, ChecksRunSideBySideOverOneConnectionPerSlot) {
  constexpr int kMany = 30;
  KeptAliveService kept(kMany);
  std::vector<RecordEntry> record;
  for (int i = 0; i < kMany; ++i)
    record.push_back({Name(i), "1.0.0", kept.url() + "/manifests/" + Name(i) + ".json"});
  WriteRecord(record);
  const int slots = static_cast<int>(cli::kModulesCheckedAtOnce);
  for (const auto& args :
       {std::vector<std::string>{"update"}, std::vector<std::string>{"list", "--check-updates"}}) {
    SCOPED_TRACE(args.front());
    kept.clear();
    auto r = Run(args, {{"VANTREL_REGISTRY_URL", kept.url() + "/registry.json"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kept.manifestRequests(), static_cast<size_t>(kMany));
    EXPECT_GT(kept.mostAtOnce(), 1);
    EXPECT_LE(kept.mostAtOnce(), slots);
    EXPECT_LE(kept.connections(), static_cast<size_t>(slots));
  }
}

}  // namespace
