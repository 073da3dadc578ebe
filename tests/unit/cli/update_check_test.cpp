// The concurrent parts of the update checks: the bounded runner, and the registry lookup that
// modules checked at the same time share (one fetch at a time, kept once it worked, tried
// again after a failure by each lookup that finds no registry).
#include "cli/update_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/concurrent_checks.h"

namespace {

using namespace std::chrono_literals;

// Counts calls and how many of them ran at the same time.
class Overlap {
 public:
  void Enter() {
    std::lock_guard lock(mu_);
    ++calls_;
    most_ = std::max(most_, ++now_);
  }
  void Leave() {
    std::lock_guard lock(mu_);
    --now_;
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int most() {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  std::mutex mu_;
  int calls_ = 0, now_ = 0, most_ = 0;
};

TEST(ForEachConcurrently, EveryIndexOnceAndNeverMoreAtOnceThanTheLimit) {
  for (size_t limit : {size_t{1}, size_t{3}, cli::kModulesCheckedAtOnce}) {
    SCOPED_TRACE(limit);
    std::vector<std::atomic<int>> seen(37);
    Overlap overlap;
    cli::forEachConcurrently(seen.size(), limit, [&](size_t i) {
      overlap.Enter();
      std::this_thread::sleep_for(10ms);
      ++seen[i];
      overlap.Leave();
    });
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << i;
    EXPECT_LE(overlap.most(), static_cast<int>(limit));
    if (limit > 1) {
      EXPECT_GT(overlap.most(), 1);
    }
  }
  bool called = false;
  cli::forEachConcurrently(0, 4, [&](size_t) { called = true; });
  EXPECT_FALSE(called);
}

registry::Registry OneModule() {
  registry::Registry reg;
  reg.Modules["plovo"] = {.Description = "", .Manifest = "http://m/plovo.json"};
  reg.Modules["soon"] = {};
  return reg;
}

// Runs `lookups` lookups of "plovo" at once and gives their results.
std::vector<util::Result<std::string>> LookUpAtOnce(cli::registryLookup& lookup, int lookups) {
  std::vector<util::Result<std::string>> results(lookups, util::Fail("not run"));
  std::vector<std::thread> threads;
  const util::Context ctx = util::Context::Background();
  for (int i = 0; i < lookups; ++i) {
    threads.emplace_back([&, i] { results[i] = lookup(ctx, "plovo"); });
  }
  for (auto& t : threads) t.join();
  return results;
}

TEST(RegistryLookup, LookupsAtTheSameMomentShareOneFetch) {
  Overlap fetches;
  cli::registryLookup lookup([&](const util::Context&) -> util::Result<registry::Registry> {
    fetches.Enter();
    std::this_thread::sleep_for(200ms);  // the other lookups arrive meanwhile
    fetches.Leave();
    return OneModule();
  });
  for (const auto& r : LookUpAtOnce(lookup, 8)) {
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "http://m/plovo.json");
  }
  EXPECT_EQ(fetches.calls(), 1);
  // Kept for the rest of the run; entries without a manifest URL are "not in registry".
  const util::Context ctx = util::Context::Background();
  auto soon = lookup(ctx, "soon");
  ASSERT_FALSE(soon);
  EXPECT_TRUE(util::Is(soon.error(), cli::errNotInRegistry()));
  EXPECT_TRUE(util::Is(lookup(ctx, "zeta").error(), cli::errNotInRegistry()));
  EXPECT_EQ(fetches.calls(), 1);
}

TEST(RegistryLookup, AFailedFetchIsTriedAgainByTheNextLookup) {
  // Fails twice, then works: of eight lookups at once, two see a failure and six the registry.
  Overlap fetches;
  cli::registryLookup flaky([&](const util::Context&) -> util::Result<registry::Registry> {
    fetches.Enter();
    const int call = fetches.calls();
    std::this_thread::sleep_for(100ms);
    fetches.Leave();
    if (call <= 2) return util::Fail("vantrel: registry returned 503 Service Unavailable");
    return OneModule();
  });
  auto results = LookUpAtOnce(flaky, 8);
  EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const auto& r) { return !r; }), 2);
  EXPECT_EQ(fetches.calls(), 3);
  EXPECT_EQ(fetches.most(), 1);

  // Never works: every lookup tries once, one after another, and reports its own failure.
  Overlap failing;
  cli::registryLookup down([&](const util::Context&) -> util::Result<registry::Registry> {
    failing.Enter();
    std::this_thread::sleep_for(20ms);
    failing.Leave();
    return util::Fail("vantrel: registry returned 503 Service Unavailable");
  });
  for (const auto& r : LookUpAtOnce(down, 8)) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "vantrel: registry returned 503 Service Unavailable");
  }
  EXPECT_EQ(failing.calls(), 8);
  EXPECT_EQ(failing.most(), 1);
}

}  // namespace
