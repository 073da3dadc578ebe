// Several runs of the built vantrel on one configuration directory at once: installs of
// different modules (no installed.json entry may be lost), dispatches that renew one session,
// also against a token endpoint that rotates refresh tokens (one renewal, no run fails, the
// stored refresh token is the live one). Two installs of one module are in
// interrupted_run_test.cpp, where their downloads can be held half-way. Every run ends, each with
// success or a clear error, and every state file stays complete JSON. Runs on both builds: the
// Windows target's runs go through its runner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "support/archive_builder.h"
#include "support/e2e_home.h"
#include "support/fault_fixture.h"
#include "support/token_routes.h"

namespace {

using namespace faulttest;
using ::testing::HasSubstr;
using testsupport::ReadTextFile;
using testsupport::RunResult;

const std::vector<std::string> kModules = {"alpha", "bravo",   "charlie", "delta",
                                           "echo",  "foxtrot", "golf",    "hotel"};

void Report(const std::string& line) {
  std::cout << "[ concur   ] " << line << std::endl;
  ::testing::Test::RecordProperty("concurrency", line);
}

class Concurrency : public FaultFixture {
 protected:
  // Nothing here kills a run, limits it or preloads a library: both builds run it.
  void SetUp() override {}

  // The access token that the fixture module was handed, from its record file.
  static std::string HandedToken(const std::string& recordFile) {
    auto record = nlohmann::json::parse(ReadTextFile(recordFile), nullptr, false);
    if (record.is_discarded()) return "";
    for (const auto& entry : record["env"]) {
      const std::string text = entry;
      if (text.starts_with("VANTREL_ACCESS_TOKEN=")) return text.substr(21);
    }
    return "";
  }

  // A stored session whose access token expired long ago, so that a dispatch renews it.
  void WriteExpiredSession(const std::string& access, const std::string& refresh) {
    testsupport::WriteTextFile(
        auth(), testsupport::SessionJSON({.access = access,
                                          .refresh = refresh,
                                          .accessExpiresAt = "2020-01-01T00:00:00Z",
                                          .refreshExpiresAt = "2099-01-01T00:00:00Z"}));
  }
};

TEST_F(Concurrency, InstallsOfDifferentModulesAtOnce) {
  std::map<std::string, std::string> exes;
  for (size_t i = 0; i < kModules.size(); ++i) {
    // Distinct executables of equal size, so that the installs overlap and a mix-up shows.
    exes[kModules[i]] = PaddedModule(512 << 10, 100 + i);
    site_.AddRelease(kModules[i], {.version = "1.0.0",
                                   .archive = testsupport::MakeTarGz(
                                       {{"vantrel-" + kModules[i] + ".exe", exes[kModules[i]]}})});
  }
  const int rounds = FaultIterations(5);
  for (size_t n : {2u, 4u, 8u}) {
    int installs = 0, failed = 0, lost = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::to_string(n) + " at once, round " + std::to_string(round));
      fs::remove_all(config());
      std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
      for (size_t i = 0; i < n; ++i) children.push_back(Start({"install", kModules[i]}));
      int succeeded = 0;
      for (size_t i = 0; i < n; ++i) {
        RunResult r = children[i]->Wait(kRunBound);
        ASSERT_FALSE(r.timed_out) << "install " << kModules[i] << " did not end";
        if (r.status == 0) {
          ++succeeded;
          EXPECT_TRUE(ReadTextFile(exe(kModules[i])) == exes[kModules[i]])
              << kModules[i] << " is not complete";
        } else {
          ++failed;
          EXPECT_EQ(r.status, 1) << r.err;
          EXPECT_THAT(r.err, ::testing::StartsWith("✗ ")) << "no clear error";
        }
      }
      installs += static_cast<int>(n);
      nlohmann::json doc = ParseFile(record());
      ASSERT_TRUE(doc.contains("modules"));
      for (const auto& [name, entry] : doc["modules"].items()) {
        EXPECT_EQ(entry.value("version", ""), "1.0.0") << name;
        EXPECT_TRUE(ReadTextFile(exe(name)) == exes[name]) << name;
      }
      if (IsFile(cache())) ParseFile(cache());
      EXPECT_THAT(UnexpectedFiles(kModules), ::testing::IsEmpty())
          << "a finished run left files behind";
      const int roundLost = succeeded - static_cast<int>(doc["modules"].size());
      EXPECT_EQ(roundLost, 0) << "installed.json lost entries to a concurrent install";
      lost += roundLost;
    }
    Report(std::to_string(n) + " installs at once, " + std::to_string(rounds) +
           " rounds: " + std::to_string(installs) + " installs, " + std::to_string(failed) +
           " failed, " + std::to_string(lost) + " installed.json entries lost");
  }
}

TEST_F(Concurrency, DispatchesRenewingARotatingSessionAtOnce) {
  // Each refresh grant replaces the refresh token it used: a second renewal with the same token
  // is refused and would end the session.
  testsupport::TokenRoutes tokens(service_, signin_, {.rotate = true});
  WriteExecutable(exe("plovo"), ReadTextFile(testsupport::FixtureModule()));
  RunResult login = Run({"auth", "login", "--manual"}, {}, signin_.IssueKey() + "\n");
  ASSERT_EQ(login.status, 0) << login.err;
  int renewalsBefore = tokens.Renewals();
  for (int n : {2, 8}) {
    SCOPED_TRACE(std::to_string(n) + " dispatches at once");
    // The access token of the stored session is past its time; its refresh token is live.
    nlohmann::json stored = ParseFile(auth());
    WriteExpiredSession(stored.value("access_token", ""), stored.value("refresh_token", ""));
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    std::vector<std::string> records;
    for (int i = 0; i < n; ++i) {
      records.push_back(home_.file("ran-" + std::to_string(n) + "-" + std::to_string(i) + ".json"));
      children.push_back(Start({"plovo"}, {{"VANTREL_FIXTURE_RECORD", records.back()}}));
    }
    std::set<std::string> handed;
    for (int i = 0; i < n; ++i) {
      RunResult r = children[i]->Wait(kRunBound);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 0) << "dispatch " << i << ": " << r.err;
      if (r.status == 0) handed.insert(HandedToken(records[i]));
    }
    EXPECT_EQ(tokens.Renewals() - renewalsBefore, 1) << "the session was renewed more than once";
    EXPECT_EQ(tokens.Refusals(), 0) << "a spent refresh token was sent";
    EXPECT_EQ(handed.size(), 1u) << "the dispatches got different tokens";
    // The stored session is the renewed one: its token was handed out, its refresh token works.
    nlohmann::json renewed = ParseFile(auth());
    EXPECT_THAT(handed, ::testing::Contains(renewed.value("access_token", "")));
    EXPECT_NE(renewed.value("refresh_token", ""), stored.value("refresh_token", ""));
    Report(std::to_string(n) +
           " dispatches at once with an expired session and rotating refresh tokens: " +
           std::to_string(tokens.Renewals() - renewalsBefore) + " renewal, " +
           std::to_string(tokens.Refusals()) + " refused grants");
    renewalsBefore = tokens.Renewals();
  }
  // The last stored refresh token is live: one more renewal works.
  nlohmann::json last = ParseFile(auth());
  WriteExpiredSession(last.value("access_token", ""), last.value("refresh_token", ""));
  RunResult again = Run({"plovo"}, {{"VANTREL_FIXTURE_RECORD", home_.file("ran-last.json")}});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(tokens.Refusals(), 0);
}

TEST_F(Concurrency, DispatchesRefreshingTheSameSessionAtOnce) {
  // Each renewal answers with a token that is already short of the dispatch margin, so every
  // dispatch refreshes and rewrites auth.json.
  std::mutex mu;
  std::set<std::string> issued;
  int renewals = 0;
  service_.handle("POST", "/id/auth/oauth/token", [&](const testsupport::RecordedRequest& req) {
    std::lock_guard lock(mu);
    const std::string token =
        "vat_renewed_" + std::to_string(renewals++) + "_" + std::string(40, 'x');
    issued.insert(token);
    EXPECT_THAT(req.body, HasSubstr("refresh_token=vrt_keep"));
    nlohmann::json body = {{"access_token", token},
                           {"refresh_token", "vrt_keep"},
                           {"token_type", "Bearer"},
                           {"expires_in", 5},
                           {"refresh_token_expires_in", 86400}};
    return testsupport::Reply{.status = 200, .body = body.dump()};
  });
  WriteExecutable(exe("plovo"), ReadTextFile(testsupport::FixtureModule()));
  WriteExpiredSession("vat_old", "vrt_keep");

  // Meanwhile this process reads the file over and over: it must parse every time.
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string bytes;
      try {
        bytes = ReadTextFile(auth());
      } catch (const std::exception&) {
        // Counted below: the file must exist all the time.
      }
      auto doc = nlohmann::json::parse(bytes, nullptr, false);
      if (doc.is_discarded() || doc.value("refresh_token", "") != "vrt_keep") ++torn;
      ++reads;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  const int loops = 2, perLoop = FaultIterations(20);
  std::atomic<int> dispatched{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < loops; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < perLoop; ++i) {
        const std::string ran =
            home_.file("ran-" + std::to_string(w) + "-" + std::to_string(i) + ".json");
        RunResult r = Run({"plovo"}, {{"VANTREL_FIXTURE_RECORD", ran}});
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status != 0) continue;
        auto record = nlohmann::json::parse(ReadTextFile(ran), nullptr, false);
        std::string token;
        for (const auto& entry : record["env"]) {
          const std::string text = entry;
          if (text.starts_with("VANTREL_ACCESS_TOKEN=")) token = text.substr(21);
        }
        std::lock_guard lock(mu);
        EXPECT_TRUE(issued.contains(token))
            << "the module got \"" << token << "\", not a whole issued token";
        ++dispatched;
      }
    });
  }
  for (auto& t : workers) t.join();
  done = true;
  reader.join();

  EXPECT_EQ(torn, 0) << "auth.json was seen missing or incomplete";
  std::lock_guard lock(mu);
  ParseFile(auth());
  EXPECT_THAT(UnexpectedFiles({"plovo"}), ::testing::IsEmpty());
  Report(std::to_string(loops) + " dispatch loops at once: " + std::to_string(dispatched.load()) +
         " dispatches, " + std::to_string(renewals) + " renewals, auth.json read " +
         std::to_string(reads.load()) + " times meanwhile, " + std::to_string(torn.load()) +
         " incomplete");
}

}  // namespace
