// Crashes of the built vantrel while it replaces state: SIGKILL after a random delay spread
// over the length of an unkilled run, and SIGKILL right before and right after each rename,
// link and unlink in the configuration (or installation) directory. After every kill each state
// file is absent, the old or the new complete version; each executable is the old or the new
// one byte for byte; only known leftovers remain; and the next run works.
//
// Leftovers of a killed run (counted and printed per scenario): the temporary files of the
// atomic writes (".auth-*.json.tmp", ".installed.json.*.tmp", ".registry-cache.json.*.tmp",
// ".registry-cache.source.*.tmp") have unique names and are ignored by later runs; the
// install's working directory in TMPDIR and the staged executable
// (".vantrel-<module>.exe.<digits>.tmp", ".vantrel.new.<digits>.tmp" beside the core) are
// removed by the next install, update or uninstall; "vantrel.new" is replaced by the next
// `update self`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "support/archive_builder.h"
#include "support/e2e_home.h"
#include "support/fault_fixture.h"
#include "support/fault_preload.h"

namespace {

using namespace faulttest;
using ::testing::HasSubstr;
using testsupport::ReadTextFile;
using testsupport::RunResult;

// One command whose runs get killed, with how to set up its old state and how to judge what a
// killed run left behind.
struct Scenario {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::function<std::string()> input = [] { return std::string(); };  // standard input, per run
  std::string program;                   // empty: the vantrel under test
  std::string watchDir;                  // where the step kills count renames, links, unlinks
  std::function<void()> prepare;         // puts the old state in place
  std::function<void()> checkAfterKill;  // the state files and executables are old or new
  std::function<void()> checkNextRun;    // later runs work (and may move to the new state)
};

struct Tally {
  int runs = 0, killed = 0, finished = 0, survived = 0;
  std::map<std::string, int> leftovers;  // the most of each kind seen after one kill

  std::string Line(const std::string& what) const {
    std::string line = what + ": " + std::to_string(runs) + " runs, " + std::to_string(killed) +
                       " killed mid-run, " + std::to_string(finished) +
                       " finished before the kill, " + std::to_string(survived) + " survived";
    std::string kinds;
    for (const auto& [kind, n] : leftovers)
      kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(n);
    return line + (kinds.empty() ? "" : "; leftovers (most at once): " + kinds);
  }
};

int FailureCount() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

class FaultInjection : public FaultFixture {
 protected:
  static void SetUpTestSuite() {
    preloadDir_ = std::make_unique<testsupport::TempDir>();
    preload_ = testsupport::BuildFaultPreload(preloadDir_->path(), &noPreload_);
  }
  static void TearDownTestSuite() { preloadDir_.reset(); }

  // Runs of the scenario killed after a random delay between 0 and 1.2 times the longest of
  // two unkilled runs.
  void RandomKills(const Scenario& s, int iterations) {
    const uint64_t seed = FaultSeed() + std::hash<std::string>{}(s.name) % 1000;
    SCOPED_TRACE("random kills of " + s.name + ", seed " + std::to_string(FaultSeed()) +
                 " (VANTREL_FAULT_SEED)");
    double longest = 0;
    for (int i = 0; i < 2; ++i) {
      s.prepare();
      auto start = std::chrono::steady_clock::now();
      RunResult r = Run(s.args, s.env, s.input(), {}, s.program);
      longest = std::max(longest, testsupport::MillisSince(start));
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> pick(0, longest * 1.2);
    Tally tally;
    for (int i = 0; i < iterations; ++i) {
      const double delay = pick(random);
      SCOPED_TRACE("iteration " + std::to_string(i) + ", kill after " + std::to_string(delay) +
                   " ms");
      const int failuresBefore = FailureCount();
      s.prepare();
      auto child = Start(s.args, s.env, s.input(), {}, s.program);
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
      child->Kill();
      RunResult r = child->Wait(kRunBound);
      ASSERT_FALSE(r.timed_out);
      Judge(s, r, tally);
      if (FailureCount() == failuresBefore) ++tally.survived;
    }
    Report(tally.Line(s.name + ", random kills (unkilled run " +
                      std::to_string(static_cast<int>(longest)) + " ms)"));
  }

  // Kills the scenario's command right before and right after each rename, link and unlink under
  // its watched directory, one run per step and side.
  void KillAtEachStep(const Scenario& s) {
    if (!preload_) GTEST_SKIP() << noPreload_;
    SCOPED_TRACE("step kills of " + s.name);
    const std::string log = home_.file("steps.log");
    auto env = s.env;
    for (const auto& [name, value] : testsupport::FaultPreloadEnv(*preload_)) env[name] = value;
    env["VANTREL_FAULT_DIR"] = s.watchDir;
    env["VANTREL_FAULT_LOG"] = log;
    s.prepare();
    RunResult listed = Run(s.args, env, s.input(), {}, s.program);
    ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
    const std::vector<std::string> steps = testsupport::ReadFaultLog(log);
    ASSERT_FALSE(steps.empty());
    env.erase("VANTREL_FAULT_LOG");

    Tally tally;
    for (size_t at = 1; at <= steps.size(); ++at) {
      for (const char* phase : {"before", "after"}) {
        SCOPED_TRACE(std::string("killed ") + phase + " " + steps[at - 1]);
        const int failuresBefore = FailureCount();
        s.prepare();
        env["VANTREL_FAULT_AT"] = std::to_string(at);
        env["VANTREL_FAULT_PHASE"] = phase;
        RunResult r = Run(s.args, env, s.input(), {}, s.program);
        EXPECT_EQ(r.status, kKilled) << r.out << r.err;
        Judge(s, r, tally);
        if (FailureCount() == failuresBefore) ++tally.survived;
      }
    }
    std::string names;
    for (const auto& step : steps)
      names += "\n    " + step.substr(0, step.find(' ')) + " " +
               fs::path(step.substr(step.find(' ') + 1)).filename().string();
    Report(tally.Line(s.name + ", kills before/after each of " + std::to_string(steps.size()) +
                      " steps") +
           names);
  }

  void Judge(const Scenario& s, const RunResult& r, Tally& tally) {
    ++tally.runs;
    if (r.status == kKilled) {
      ++tally.killed;
    } else {
      ++tally.finished;
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    s.checkAfterKill();
    for (const auto& [kind, n] : Leftovers())
      tally.leftovers[kind] = std::max(tally.leftovers[kind], n);
    if (HasFatalFailure()) return;  // the checks of the next run would only repeat it
    s.checkNextRun();
  }

  // What a killed install leaves (its working directory and staged executable) is gone once
  // the next install, update or uninstall of the module has run.
  void ExpectNoInstallLeftovers() {
    auto left = Leftovers();
    const std::string names = LeftoverNames();
    EXPECT_EQ(left["install working dir"], 0)
        << "a working directory of a killed run is still there:" << names;
    EXPECT_EQ(left["staged executable"], 0)
        << "a staged executable of a killed run is still there:" << names;
  }

  static void Report(const std::string& line) {
    std::cout << "[ faults   ] " << line << std::endl;
    ::testing::Test::RecordProperty("faults", line);
  }

  static inline std::unique_ptr<testsupport::TempDir> preloadDir_;
  static inline std::optional<std::string> preload_;
  static inline std::string noPreload_;
};

// ---- install and uninstall ----

class ModuleFaults : public FaultInjection {
 protected:
  static void SetUpTestSuite() {
    FaultInjection::SetUpTestSuite();
    // Large enough that the download, the extraction and the copy each take a while.
    exeA_ = PaddedModule(3 << 20, 1);
    exeB_ = PaddedModule(3 << 20, 2);
    tarA_ = testsupport::MakeTarGz({{"dist/vantrel-plovo.exe", exeA_}});
    zipB_ = testsupport::MakeZip({{"vantrel-plovo.exe", exeB_}});
  }

  void SetUp() override {
    FaultInjection::SetUp();
    if (IsSkipped()) return;
    site_.AddRelease("plovo", {.version = "1.2.0", .archive = tarA_});
    site_.AddRelease("plovo", {.version = "1.3.0", .archive = zipB_, .zip = true});
    site_.AddRelease("zeta", {.version = "0.1.0", .archive = testsupport::FixtureTarGz("zeta")});
    ASSERT_EQ(Run({"install", "zeta"}).status, 0);
    zetaOnly_ = ReadTextFile(record());
    RunResult r = Run({"install", "plovo@1.2.0"});
    ASSERT_EQ(r.status, 0) << r.err;
    recordA_ = ReadTextFile(record());
    cacheBytes_ = ReadTextFile(cache());
  }

  // plovo 1.2.0 and zeta installed, as a real install left them.
  void PrepareA() {
    WriteExecutable(exe("plovo"), exeA_);
    testsupport::WriteTextFile(record(), recordA_);
  }

  // The cache is absent or the registry as served; nothing unknown lies around.
  void CheckCommonState() {
    if (IsFile(cache())) {
      EXPECT_EQ(ReadTextFile(cache()), cacheBytes_);
    }
    EXPECT_THAT(UnexpectedFiles({"plovo", "zeta"}), ::testing::IsEmpty());
    EXPECT_EQ(ReadTextFile(exe("zeta")), ReadTextFile(testsupport::FixtureModule()));
  }

  Scenario InstallScenario() {
    Scenario s{.name = "install plovo 1.2.0 -> 1.3.0",
               .args = {"install", "plovo@1.3.0"},
               .watchDir = config()};
    s.prepare = [this] { PrepareA(); };
    s.checkAfterKill = [this] {
      ASSERT_TRUE(IsFile(exe("plovo")));
      const std::string now = ReadTextFile(exe("plovo"));
      EXPECT_TRUE(now == exeA_ || now == exeB_)
          << "the executable is neither version (" << now.size() << " bytes)";
      nlohmann::json doc = ParseFile(record());
      const std::string version = doc["modules"]["plovo"].value("version", "");
      if (version == "1.2.0") {
        EXPECT_EQ(ReadTextFile(record()), recordA_);
      } else {
        EXPECT_EQ(version, "1.3.0");
        EXPECT_EQ(doc["modules"]["plovo"]["manifest"], site_.ManifestURL("plovo"));
        EXPECT_EQ(doc["modules"]["zeta"], nlohmann::json::parse(recordA_)["modules"]["zeta"]);
        // The record is written after the executable is in place.
        EXPECT_TRUE(now == exeB_) << "the record names 1.3.0 before its executable is in place";
      }
      CheckCommonState();
    };
    s.checkNextRun = [this] {
      RunResult run = Run({"plovo"}, {{"VANTREL_TOKEN", "vtk_personal"}});
      EXPECT_EQ(run.status, 0) << run.err;
      RunResult list = Run({"list"});
      EXPECT_EQ(list.status, 0) << list.err;
      EXPECT_THAT(list.out, HasSubstr("plovo"));
      RunResult again = Run({"install", "plovo@1.3.0"});
      EXPECT_EQ(again.status, 0) << again.out << again.err;
      EXPECT_TRUE(ReadTextFile(exe("plovo")) == exeB_);
      EXPECT_EQ(ParseFile(record())["modules"]["plovo"]["version"], "1.3.0");
      ExpectNoInstallLeftovers();
    };
    return s;
  }

  Scenario UninstallScenario() {
    Scenario s{.name = "uninstall plovo", .args = {"uninstall", "plovo"}, .watchDir = config()};
    s.prepare = [this] { PrepareA(); };
    s.checkAfterKill = [this] {
      const bool exePresent = IsFile(exe("plovo"));
      if (exePresent) {
        EXPECT_TRUE(ReadTextFile(exe("plovo")) == exeA_);
      }
      nlohmann::json doc = ParseFile(record());
      if (doc["modules"].contains("plovo")) {
        EXPECT_EQ(ReadTextFile(record()), recordA_);
      } else {
        EXPECT_EQ(doc, nlohmann::json::parse(zetaOnly_));
        // The executable goes first, the record entry after it.
        EXPECT_FALSE(exePresent) << "the entry is gone but the executable is still there";
      }
      CheckCommonState();
    };
    s.checkNextRun = [this] {
      RunResult list = Run({"list"});
      EXPECT_EQ(list.status, 0) << list.err;
      RunResult again = Run({"uninstall", "plovo"});
      EXPECT_EQ(again.status, 0) << again.out << again.err;
      ExpectNoInstallLeftovers();
      EXPECT_FALSE(IsFile(exe("plovo")));
      EXPECT_EQ(ParseFile(record()), nlohmann::json::parse(zetaOnly_));
      RunResult zeta = Run({"zeta"}, {{"VANTREL_TOKEN", "vtk_personal"}});
      EXPECT_EQ(zeta.status, 0) << zeta.err;
    };
    return s;
  }

  static inline std::string exeA_, exeB_, tarA_, zipB_;
  std::string recordA_, zetaOnly_, cacheBytes_;
};

TEST_F(ModuleFaults, InstallKilledAtRandomMoments) {
  RandomKills(InstallScenario(), FaultIterations(30));
}
TEST_F(ModuleFaults, InstallKilledAtEachStep) { KillAtEachStep(InstallScenario()); }
TEST_F(ModuleFaults, UninstallKilledAtRandomMoments) {
  RandomKills(UninstallScenario(), FaultIterations(30));
}
TEST_F(ModuleFaults, UninstallKilledAtEachStep) { KillAtEachStep(UninstallScenario()); }

// ---- the credential file ----

class SessionFaults : public FaultInjection {
 protected:
  // The credential file's fields that are not times, for comparing sessions.
  static void ExpectComplete(const nlohmann::json& doc) {
    for (const char* key : {"token_type", "access_token", "refresh_token", "access_expires_at",
                            "refresh_expires_at", "scope", "profile", "obtained_at"}) {
      EXPECT_TRUE(doc.contains(key)) << "auth.json lacks " << key << ": " << doc.dump();
    }
  }

  void CheckPrivate() {
    EXPECT_EQ(fs::status(auth()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }

  void WriteSession(const std::string& bytes) {
    testsupport::WriteTextFile(auth(), bytes);
    fs::permissions(auth(), fs::perms(0600));
  }
};

TEST_F(SessionFaults, PastedKeyLoginKilled) {
  auto key = [this] { return signin_.IssueKey() + "\n"; };
  RunResult first = Run({"auth", "login", "--manual"}, {}, key());
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string old = ReadTextFile(auth());
  const std::string oldAccess = nlohmann::json::parse(old)["access_token"];

  Scenario s{.name = "auth login --manual",
             .args = {"auth", "login", "--manual"},
             .input = key,
             .watchDir = config()};
  s.prepare = [&] { WriteSession(old); };
  s.checkAfterKill = [&] {
    ASSERT_TRUE(IsFile(auth()));
    nlohmann::json doc = ParseFile(auth());
    if (doc.value("access_token", "") == oldAccess) {
      EXPECT_EQ(ReadTextFile(auth()), old);
    } else {
      ExpectComplete(doc);
      EXPECT_THAT(signin_.AccessTokens(), ::testing::Contains(doc.value("access_token", "")));
      EXPECT_THAT(signin_.RefreshTokens(), ::testing::Contains(doc.value("refresh_token", "")));
      EXPECT_EQ(doc["profile"], nlohmann::json::parse(old)["profile"]);
    }
    CheckPrivate();
    EXPECT_THAT(UnexpectedFiles({}), ::testing::IsEmpty());
  };
  s.checkNextRun = [&] {
    RunResult status = Run({"auth", "status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_THAT(status.out, HasSubstr("Logged in as Ada Lovelace <ada@example.com>"));
  };
  RandomKills(s, FaultIterations(30));
  KillAtEachStep(s);
}

TEST_F(SessionFaults, RefreshDuringDispatchKilled) {
  // A token endpoint that renews every time with a token that is already short of the
  // dispatch margin, so that each dispatch refreshes and rewrites the file.
  std::mutex mu;
  std::vector<std::string> issued;
  service_.handle("POST", "/id/auth/oauth/token", [&](const testsupport::RecordedRequest&) {
    std::lock_guard lock(mu);
    issued.push_back("vat_renewed_" + std::to_string(issued.size()));
    nlohmann::json body = {{"access_token", issued.back()},
                           {"refresh_token", "vrt_keep"},
                           {"token_type", "Bearer"},
                           {"expires_in", 5},
                           {"refresh_token_expires_in", 86400}};
    return testsupport::Reply{.status = 200, .body = body.dump()};
  });
  auto issuedTokens = [&] {
    std::lock_guard lock(mu);
    return issued;
  };
  WriteExecutable(exe("plovo"), ReadTextFile(testsupport::FixtureModule()));
  const std::string old = testsupport::SessionJSON({.access = "vat_old",
                                                    .refresh = "vrt_keep",
                                                    .accessExpiresAt = "2020-01-01T00:00:00Z",
                                                    .refreshExpiresAt = "2099-01-01T00:00:00Z"});
  int runs = 0;

  Scenario s{.name = "dispatch with refresh", .args = {"plovo"}, .watchDir = config()};
  s.prepare = [&] { WriteSession(old); };
  s.checkAfterKill = [&] {
    ASSERT_TRUE(IsFile(auth()));
    nlohmann::json doc = ParseFile(auth());
    const std::string access = doc.value("access_token", "");
    if (access == "vat_old") {
      EXPECT_EQ(ReadTextFile(auth()), old);
    } else {
      ExpectComplete(doc);
      EXPECT_THAT(issuedTokens(), ::testing::Contains(access));
      EXPECT_EQ(doc["refresh_token"], "vrt_keep");
      EXPECT_EQ(doc["profile"], nlohmann::json::parse(old)["profile"]);
    }
    CheckPrivate();
    EXPECT_THAT(UnexpectedFiles({"plovo"}), ::testing::IsEmpty());
  };
  s.checkNextRun = [&] {
    // Its own record file: the module of a killed run may still be writing its own.
    const std::string ran = home_.file("ran-" + std::to_string(++runs) + ".json");
    RunResult r = Run({"plovo"}, {{"VANTREL_FIXTURE_RECORD", ran}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string env = ReadTextFile(ran);
    const std::string access = ParseFile(auth()).value("access_token", "");
    EXPECT_THAT(issuedTokens(), ::testing::Contains(access));
    EXPECT_THAT(env, HasSubstr("\"VANTREL_ACCESS_TOKEN=" + access + "\""));
  };
  RandomKills(s, FaultIterations(30));
  KillAtEachStep(s);
}

// ---- self-update ----

class SelfUpdateFaults : public FaultInjection {
 protected:
  static void SetUpTestSuite() {
    FaultInjection::SetUpTestSuite();
    original_ = testsupport::StrippedVantrel();
    // Bytes after the end of an executable do not change how it runs.
    newer_ = original_ + "\nnewer build\n";
    archive_ = testsupport::MakeTarGz({{"vantrel.exe", newer_}});
  }

  void SetUp() override {
    FaultInjection::SetUp();
    if (IsSkipped()) return;
    site_.AddCoreRelease({.version = "99.0.0", .archive = archive_});
  }

  std::string core() const { return installDir_.file("vantrel"); }

  Scenario UpdateScenario() {
    Scenario s{.name = "update self",
               .args = {"update", "self"},
               .env = {{"VANTREL_REGISTRY_URL", site_.RegistryURL()}},
               .program = core(),
               .watchDir = installDir_.path()};
    s.prepare = [this] {
      if (!IsFile(core()) || ReadTextFile(core()) != original_) WriteExecutable(core(), original_);
    };
    s.checkAfterKill = [this] {
      ASSERT_TRUE(IsFile(core())) << "no program at the executable path";
      const std::string now = ReadTextFile(core());
      EXPECT_TRUE(now == original_ || now == newer_)
          << "the program is neither build (" << now.size() << " bytes)";
      if (IsFile(core() + ".old")) {
        const std::string old = ReadTextFile(core() + ".old");
        EXPECT_TRUE(old == original_ || old == newer_);
      }
      if (IsFile(core() + ".new")) {
        EXPECT_TRUE(ReadTextFile(core() + ".new") == newer_);
      }
      for (const auto& entry : fs::directory_iterator(installDir_.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_THAT(name,
                    ::testing::AnyOf("vantrel", "vantrel.old", "vantrel.new", ".vantrel.lock",
                                     ::testing::MatchesRegex(R"(\.vantrel\.new\.[0-9]+\.tmp)")));
      }
      EXPECT_THAT(UnexpectedFiles({}), ::testing::IsEmpty());
    };
    s.checkNextRun = [this] {
      RunResult version = Run({"version"}, {}, "", {}, core());
      EXPECT_EQ(version.status, 0) << version.err;
      EXPECT_FALSE(IsFile(core() + ".old")) << "the start did not delete the previous program";
      RunResult again =
          Run({"update", "self"}, {{"VANTREL_REGISTRY_URL", site_.RegistryURL()}}, "", {}, core());
      EXPECT_EQ(again.status, 0) << again.out << again.err;
      EXPECT_TRUE(ReadTextFile(core()) == newer_);
      EXPECT_FALSE(IsFile(core() + ".new"));
      for (const auto& entry : fs::directory_iterator(installDir_.path())) {
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(::testing::EndsWith(".tmp")))
            << "a staged core of a killed run is still there";
      }
      ExpectNoInstallLeftovers();
    };
    return s;
  }

  testsupport::TempDir installDir_;
  static inline std::string original_, newer_, archive_;
};

TEST_F(SelfUpdateFaults, KilledAtRandomMoments) {
  RandomKills(UpdateScenario(), FaultIterations(30));
}
TEST_F(SelfUpdateFaults, KilledAtEachStep) { KillAtEachStep(UpdateScenario()); }

}  // namespace
