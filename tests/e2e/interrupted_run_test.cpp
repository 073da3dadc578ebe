// Runs of the built vantrel stopped part-way through a download, whose archive a peer on
// 127.0.0.1 sends half of and then holds back:
// - while it downloads, the executable is staged under a name of its own that does not end in
//   ".exe", without execute permission, so nothing unverified can be run from bin/;
// - Ctrl-C, SIGTERM or SIGHUP (on the Windows target Ctrl+C, which Wine delivers for SIGINT)
//   during install, update and `update self` end the run at once with 128 + the signal's
//   number, its working directory and staged file removed and the installed files untouched;
//   in live mode a ctrl-c key press is ignored, a signal is not;
// - what a run killed with SIGKILL leaves is removed by the next install, update or uninstall,
//   and a live run's files are left alone;
// - of two installs of one module at once, the second waits for the first: the version
//   recorded is always the one whose bytes are in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "support/archive_builder.h"
#include "support/fault_fixture.h"
#include "support/hostile_server.h"
#include "support/pty_runner.h"

namespace {

using namespace faulttest;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ReadTextFile;
using testsupport::RunResult;

using Gate = std::shared_ptr<std::atomic<bool>>;

testsupport::HostileBehaviour Serve(const std::string& body) {
  return testsupport::SendAndClose(testsupport::OkAnswer(body));
}

bool WaitFor(const std::function<bool()>& ready,
             std::chrono::seconds bound = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class InterruptedRun : public FaultFixture {
 protected:
  // Signals and kills of whole runs: both builds (Wine turns SIGINT into Ctrl+C).
  void SetUp() override {}

  // Publishes `version` of `module` (or of the core, module "vantrel") with `archive`, whose
  // download stops half-way until the returned gate opens. The version published last is the
  // module's latest.
  Gate Publish(const std::string& module, const std::string& version, const std::string& archive) {
    Gate gate = std::make_shared<std::atomic<bool>>(false);
    const std::string artifact = "/artifacts/" + module + "-" + version + ".tar.gz";
    server_.On(artifact, testsupport::HalfThenGate(archive, gate));
    artifacts_[module][version] = {artifact, archive};
    latest_[module] = version;
    nlohmann::json manifest = {{"schema", 1},
                               {"name", module},
                               {"latest", version},
                               {"versions", nlohmann::json::object()}};
    for (const auto& [v, published] : artifacts_[module]) {
      manifest["versions"][v] = {{"artifacts",
                                  {{"windows_amd64",
                                    {{"url", server_.url() + published.first},
                                     {"sha256", testsupport::Sha256Hex(published.second)},
                                     {"size", published.second.size()}}}}}};
    }
    server_.On("/manifests/" + module + ".json", Serve(manifest.dump()));
    nlohmann::json registry = {{"version", 2},
                               {"core", {{"manifest", ManifestURL("vantrel")}}},
                               {"modules", nlohmann::json::object()}};
    for (const auto& [name, versions] : artifacts_) {
      if (name != "vantrel")
        registry["modules"][name] = {{"description", "d"}, {"manifest", ManifestURL(name)}};
    }
    server_.On("/registry.json", Serve(registry.dump()));
    return gate;
  }
  std::string ManifestURL(const std::string& module) const {
    return server_.url() + "/manifests/" + module + ".json";
  }

  std::map<std::string, std::string> Here() const {
    return {{"VANTREL_REGISTRY_URL", server_.url() + "/registry.json"}};
  }

  const std::pair<std::string, std::string>& Artifact(const std::string& module,
                                                      const std::string& version = "") const {
    return artifacts_.at(module).at(version.empty() ? latest_.at(module) : version);
  }

  // The first half of the archive has gone out, and a staging file beside `destination` holds
  // some of the executable already (a tar.gz entry is written while it downloads).
  bool MidDownload(const std::string& module, const std::string& destination,
                   const std::string& version = "",
                   std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto& [artifact, archive] = Artifact(module, version);
    return WaitFor(
        [&] {
          if (server_.BytesSent(artifact) < archive.size() / 2 ||
              WorkDirsOf(module, version).empty())
            return false;
          for (const std::string& staged : Staged(destination)) {
            std::error_code ec;
            if (fs::file_size(staged, ec) > 0 && !ec) return true;
          }
          return false;
        },
        bound);
  }

  // The files a run staged for `destination`: everything beside it whose name begins with
  // "." + its name, other than its lock file, and the one staging name of older versions,
  // its name + ".tmp".
  static std::vector<std::string> Staged(const std::string& destination) {
    std::vector<std::string> found;
    const std::string base = fs::path(destination).filename().string();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(destination).parent_path(), ec)) {
      const std::string name = e.path().filename().string();
      if ((name.starts_with("." + base + ".") && !name.ends_with(".lock")) ||
          name == base + ".tmp") {
        found.push_back(e.path().string());
      }
    }
    return found;
  }

  // The temporary directory of the program under test: TMPDIR on the host; under Wine the
  // prefix's own (Wine sets TEMP from the registry, whatever the environment says), which
  // the test shards share, so a run's working directory is told by its archive's bytes.
  std::string TargetTempDir() const {
    if (!testsupport::OnWindowsTarget()) return home_.tmp();
    const char* prefix = std::getenv("WINEPREFIX");
    const std::string root =
        prefix != nullptr && *prefix != '\0' ? prefix : std::string(std::getenv("HOME")) + "/.wine";
    const passwd* user = ::getpwuid(::getuid());
    return root + "/drive_c/users/" + (user != nullptr ? user->pw_name : "root") + "/Temp";
  }

  // Working directories holding (a part of) the archive.
  std::vector<std::string> WorkDirsOf(const std::string& module,
                                      const std::string& version = "") const {
    const std::string& archive = Artifact(module, version).second;
    const std::string head = archive.substr(0, 4096);
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(TargetTempDir(), ec)) {
      if (!dir.path().filename().string().starts_with("vantrel-install-")) continue;
      std::ifstream in(dir.path() / "archive.tar.gz", std::ios::binary);
      std::string got(head.size(), '\0');
      if (in.read(got.data(), static_cast<std::streamsize>(got.size())) && got == head) {
        found.push_back(dir.path().string());
      }
    }
    return found;
  }

  // A module installed at 1.2.0 from this peer's manifest, as an install leaves it.
  void Preinstall(const std::string& module, const std::string& bytes) {
    WriteExecutable(exe(module), bytes);
    nlohmann::json record = {{"modules",
                              {{module,
                                {{"version", "1.2.0"},
                                 {"manifest", ManifestURL(module)},
                                 {"installed_at", "2026-01-01T00:00:00Z"}}}}}};
    testsupport::WriteTextFile(this->record(), record.dump(2));
  }

  static int Status(int signal) { return 128 + signal; }

  testsupport::HostileServer server_;
  // module -> version -> artifact path and bytes
  std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> artifacts_;
  std::map<std::string, std::string> latest_;
  testsupport::TempDir installDir_;  // where a copy of the core updates itself
};

TEST_F(InterruptedRun, StoppedMidDownloadLeavesNothingBehind) {
  const std::string oldExe = PaddedModule(64 << 10, 30);
  const std::string newExe = PaddedModule(3 << 20, 31);
  const std::string coreName = testsupport::OnWindowsTarget() ? "vantrel.exe" : "vantrel";
  const std::string core = installDir_.file(coreName);
  const std::string coreBytes = ReadTextFile(testsupport::VantrelBin());
  Publish("plovo", "1.3.0", testsupport::MakeTarGz({{"vantrel-plovo.exe", newExe}}));
  // The core's archive: this very build with bytes after its end (it still runs), padded so
  // that the download takes a while.
  Publish("vantrel", "99.0.0",
          testsupport::MakeTarGz({{"vantrel.exe", coreBytes + PaddedModule(2 << 20, 32)}}));

  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool self;  // `update self`: the core beside itself, not a module in bin/
  };
  const std::vector<Case> commands = {
      {"install", {"install", "plovo"}, false},
      {"update", {"update", "plovo"}, false},
      {"update self", {"update", "self"}, true},
  };
  // Windows has no SIGTERM or SIGHUP to send; Ctrl+C is what a user there has.
  std::vector<int> signals = {SIGINT};
  if (!testsupport::OnWindowsTarget()) signals = {SIGINT, SIGTERM, SIGHUP};

  for (const Case& c : commands) {
    for (int signal : signals) {
      SCOPED_TRACE(c.name + ", signal " + std::to_string(signal));
      fs::remove_all(config());
      const bool update = c.args[0] == "update" && !c.self;
      if (update) Preinstall("plovo", oldExe);
      WriteExecutable(core, coreBytes);
      const std::string oldRecord = update ? ReadTextFile(record()) : "";
      const std::string module = c.self ? "vantrel" : "plovo";
      const std::string destination = c.self ? core + ".new" : exe("plovo");
      if (!c.self) fs::create_directories(bin());

      auto child = Start(c.args, Here(), "", {}, c.self ? core : "");
      ASSERT_TRUE(MidDownload(module, destination)) << "the run never got half-way";
      const std::vector<std::string> workDirs = WorkDirsOf(module);
      // Staged under a name of its own, not runnable: no file in bin/ (or beside the core) but
      // the verified executables may be run.
      for (const std::string& staged : Staged(destination)) {
        EXPECT_THAT(staged, Not(::testing::EndsWith(".exe")));
        if (!testsupport::OnWindowsTarget()) {
          EXPECT_EQ(fs::status(staged).permissions() &
                        (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
                    fs::perms::none)
              << staged << " can be run before its digest was checked";
        }
      }

      child->Signal(signal);
      RunResult r = child->Wait(kRunBound);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, Status(signal)) << r.out << r.err;
      EXPECT_THAT(r.err, Not(HasSubstr("context canceled")));
      EXPECT_THAT(r.out, Not(::testing::ContainsRegex("Installed|updated to|->")));
      for (const std::string& dir : workDirs)
        EXPECT_FALSE(fs::exists(dir)) << "the working directory stayed: " << dir;
      EXPECT_THAT(Staged(destination), ::testing::IsEmpty()) << "the staged executable stayed";
      EXPECT_TRUE(ReadTextFile(core) == coreBytes) << "the core changed";
      EXPECT_FALSE(fs::exists(core + ".new"));
      if (update) {
        EXPECT_TRUE(ReadTextFile(exe("plovo")) == oldExe);
        EXPECT_EQ(ReadTextFile(record()), oldRecord);
      } else if (!c.self) {
        EXPECT_FALSE(fs::exists(exe("plovo")));
      }
    }
  }
}

TEST_F(InterruptedRun, KilledRunsLeftoversGoWithTheNextRunLiveRunsStay) {
  const std::string plovoExe = PaddedModule(3 << 20, 40), zetaExe = PaddedModule(3 << 20, 41);
  Publish("plovo", "1.3.0", testsupport::MakeTarGz({{"vantrel-plovo.exe", plovoExe}}));
  Gate zetaGate = Publish("zeta", "1.0.0", testsupport::MakeTarGz({{"vantrel-zeta.exe", zetaExe}}));
  fs::create_directories(bin());

  // Killed half-way: its working directory and staged file stay behind.
  auto killed = Start({"install", "plovo"}, Here());
  ASSERT_TRUE(MidDownload("plovo", exe("plovo")));
  const std::vector<std::string> deadDirs = WorkDirsOf("plovo");
  killed->Kill();
  ASSERT_EQ(killed->Wait(kRunBound).status, kKilled);

  // A live install of another module, half-way too.
  auto live = Start({"install", "zeta"}, Here());
  ASSERT_TRUE(MidDownload("zeta", exe("zeta")));
  const std::vector<std::string> liveDirs = WorkDirsOf("zeta");
  const std::vector<std::string> liveStaged = Staged(exe("zeta"));

  // The next run that works on plovo removes what the killed one left, nothing of the live one.
  RunResult next = Run({"uninstall", "plovo"}, Here());
  EXPECT_EQ(next.status, 0) << next.err;
  for (const std::string& dir : deadDirs)
    EXPECT_FALSE(fs::exists(dir)) << "a dead run's working directory stayed";
  EXPECT_THAT(Staged(exe("plovo")), ::testing::IsEmpty())
      << "a dead run's staged executable stayed";
  for (const std::string& dir : liveDirs)
    EXPECT_TRUE(fs::exists(dir)) << "a live run's working directory went";
  EXPECT_EQ(Staged(exe("zeta")), liveStaged) << "a live run's staged executable went";

  zetaGate->store(true);
  RunResult done = live->Wait(kRunBound);
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(ReadTextFile(exe("zeta")) == zetaExe);
  EXPECT_THAT(Staged(exe("zeta")), ::testing::IsEmpty());
  for (const std::string& dir : liveDirs) EXPECT_FALSE(fs::exists(dir));
}

TEST_F(InterruptedRun, TwoInstallsOfOneModuleTakeTurns) {
  // Both downloads are held half-way and then let go together: two runs that wrote one
  // staging file at once would mix the versions' bytes under the name of either.
  const std::string exeA = PaddedModule(2 << 20, 60), exeB = PaddedModule(2 << 20, 61);
  // A first entry that differs tells the two archives apart from their first bytes on.
  const std::string archiveA =
      testsupport::MakeTarGz({{"notes-1.2.0.txt", "a"}, {"vantrel-plovo.exe", exeA}});
  const std::string archiveB =
      testsupport::MakeTarGz({{"notes-1.3.0.txt", "b"}, {"vantrel-plovo.exe", exeB}});
  const int rounds = FaultIterations(3);
  int waited = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(config());
    fs::create_directories(bin());
    Gate gateA = Publish("plovo", "1.2.0", archiveA);
    Gate gateB = Publish("plovo", "1.3.0", archiveB);
    auto first = Start({"install", "plovo@1.2.0"}, Here());
    ASSERT_TRUE(MidDownload("plovo", exe("plovo"), "1.2.0"));
    auto second = Start({"install", "plovo@1.3.0"}, Here());
    // The second run either downloads alongside (no lock) or waits for the first.
    if (!MidDownload("plovo", exe("plovo"), "1.3.0", std::chrono::seconds(3))) ++waited;
    gateA->store(true);
    gateB->store(true);
    RunResult a = first->Wait(kRunBound), b = second->Wait(kRunBound);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    // The version recorded is the one whose bytes are in place.
    const std::string version = ParseFile(record())["modules"]["plovo"].value("version", "");
    ASSERT_THAT(version, ::testing::AnyOf("1.2.0", "1.3.0"));
    EXPECT_TRUE(ReadTextFile(exe("plovo")) == (version == "1.2.0" ? exeA : exeB))
        << "installed.json names " << version << " but other bytes are in place";
    EXPECT_THAT(Staged(exe("plovo")), ::testing::IsEmpty());
  }
  std::cout << "[ concur   ] 2 installs of one module held half-way at once, " << rounds
            << " rounds: the second run "
            << "waited for the first in " << waited << ", each round the recorded version in place"
            << std::endl;
}

TEST_F(InterruptedRun, LiveModeIgnoresCtrlCButNotASignal) {
  VT_SKIP_ON_TARGET(testsupport::kLiveTerminalHostOnly);
  Publish("plovo", "1.3.0",
          testsupport::MakeTarGz({{"vantrel-plovo.exe", PaddedModule(3 << 20, 50)}}));
  testsupport::PtyOptions options;
  options.args = {"install", "plovo"};
  options.env = Options({}).env;
  options.env["VANTREL_REGISTRY_URL"] = server_.url() + "/registry.json";
  options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN"};
  // ctrl-c once the bar shows, then SIGTERM a moment later: the key changes nothing, the
  // signal ends the run at its first delivery.
  options.keys = {{.after = "%", .bytes = "\x03"},
                  {.after = "", .delay = std::chrono::milliseconds(300), .signal = SIGTERM}};
  options.timeout = std::chrono::seconds(30);
  testsupport::PtyResult r = testsupport::RunVantrelInPty(options);
  EXPECT_FALSE(r.timed_out) << "the run went on after SIGTERM:\n" << r.output;
  EXPECT_EQ(r.keys_typed, 2u);
  EXPECT_EQ(r.status, 143) << r.output;
  EXPECT_TRUE(r.mode_restored);
  EXPECT_THAT(r.output, Not(HasSubstr("Installed plovo")));
  EXPECT_THAT(WorkDirsOf("plovo"), ::testing::IsEmpty());
  EXPECT_THAT(Staged(exe("plovo")), ::testing::IsEmpty());
}

}  // namespace
