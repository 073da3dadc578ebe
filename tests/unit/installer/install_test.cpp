/*
 * Drives Install and Uninstall against a local HTTP service that hosts a module site of manifests,
 * releases, archives, digests and platform fields. XDG_CONFIG_HOME and TMPDIR point at fresh
 * directories for each test, so the bin directory, installed.json and any staged download can be
 * inspected afterwards. Install is observed through its progress callback, which records each
 * stage in order, and through what it leaves on disk. The failure cases pin that a failed install
 * leaves an earlier executable, its record and the temporary directory as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "support/archive_builder.h"
#include "support/local_service.h"
#include "support/module_site.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// A large body, so the archive download is reported in several progress steps; the first test
// asserts at least seven events.
const std::string kProgram = "#!fake module program\n" + std::string(200000, 'p');

// Builds a gzip-compressed tar holding one entry under the given path.
std::string tarOf(const std::string& entry, const std::string& content = kProgram) {
  return testsupport::MakeTarGz({{entry, content}});
}

// The names in `dir` but the lock files, which are made once and kept for good.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  // Errors go to ec, so a directory that does not exist lists as empty instead of throwing.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".lock")) names.push_back(name);
  }
  return names;
}

// A fresh configuration directory and temporary directory per test, and a module site.
class InstallTest : public ::testing::Test {
 protected:
  // site_ is built on service_, which is declared first and is therefore constructed first. Set
  // returns the ScopedEnv, so calls chain.
  InstallTest() : site_(service_) {
    env_.Set("XDG_CONFIG_HOME", home_.path()).Set("TMPDIR", tmp_.path());
  }

  std::string binDir() const { return home_.file("vantrel/bin"); }
  std::string exe() const { return binDir() + "/vantrel-plovo.exe"; }
  std::string recordPath() const { return home_.file("vantrel/installed.json"); }

  // An empty version asks for the site's latest. The core "1.0.0" meets these releases'
  // requirements unless a test passes another. events_ is cleared so each call's events stand
  // alone.
  util::Result<std::string> install(const std::string& version = "",
                                    const std::string& core = "1.0.0") {
    events_.clear();
    return Install(util::Context::Background(), "plovo", site_.ManifestURL("plovo"), version,
                   {WithProgress([this](const ProgressEvent& ev) { events_.push_back(ev); }),
                    WithCoreVersion(core)});
  }

  // An earlier install that failures must leave alone.
  void preinstall() {
    // An old executable and a record naming 0.9.0 that every failing case must leave byte-for-byte
    // intact.
    testsupport::WriteTextFile(exe(), "old program");
    testsupport::WriteTextFile(recordPath(), R"({"modules": {"plovo": {"version": "0.9.0"}}})");
  }
  void expectPreinstallUntouched() {
    EXPECT_EQ(testsupport::ReadTextFile(exe()), "old program");
    EXPECT_EQ(testsupport::ReadTextFile(recordPath()),
              R"({"modules": {"plovo": {"version": "0.9.0"}}})");
    // Only the old executable: no staged copy or second file may remain in bin.
    EXPECT_EQ(listDir(binDir()), std::vector<std::string>{"vantrel-plovo.exe"});
  }

  testsupport::TempDir home_;
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv env_;
  testsupport::LocalService service_;
  testsupport::ModuleSite site_;
  std::vector<ProgressEvent> events_;
};

TEST_F(InstallTest, InstallsRecordsAndReportsEveryStage) {
  // The entry sits below "dist/", which shows the executable is found inside a folder of the
  // archive too.
  const std::string archive = tarOf("dist/vantrel-plovo.exe");
  const int64_t size = static_cast<int64_t>(archive.size());
  site_.AddRelease("plovo", {.version = "1.2.0", .archive = archive});

  // Taken before the call, so InstalledAt can be checked as no earlier than the start.
  auto before = util::Time::NowUTC();
  auto version = install();
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_EQ(*version, "1.2.0");

  EXPECT_EQ(testsupport::ReadTextFile(exe()), kProgram);
  struct stat st {};
  ASSERT_EQ(::stat(exe().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(listDir(binDir()), std::vector<std::string>{"vantrel-plovo.exe"});
  // Staging in TMPDIR is cleaned up after a success, not only after failures.
  EXPECT_TRUE(listDir(tmp_.path()).empty());

  auto record = LoadInstalled();
  ASSERT_TRUE(record);
  const InstalledModule& m = record->Modules.at("plovo");
  EXPECT_EQ(m.Version, "1.2.0");
  EXPECT_EQ(m.Manifest, site_.ManifestURL("plovo"));
  EXPECT_GE(m.InstalledAt, before);

  // Expected sequence: resolving with Total 0, then downloading at 0 of the archive size. Later
  // downloading reports have non-decreasing Written and end at the full size. Verifying,
  // installing and done follow, each at size of size. Seven is the least count that fits.
  ASSERT_GE(events_.size(), 7u);
  for (const auto& ev : events_) {
    EXPECT_EQ(ev.Task, "plovo");
    EXPECT_FALSE(ev.Err);
  }
  EXPECT_EQ(events_[0].Stage, StageResolving);
  EXPECT_EQ(events_[0].Total, 0);
  EXPECT_EQ(events_[1].Stage, StageDownloading);
  EXPECT_EQ(events_[1].Written, 0);
  EXPECT_EQ(events_[1].Total, size);
  const size_t n = events_.size();
  int64_t last = 0;
  // Covers the events between the first download report and the last three. With n = 7, that is
  // indices 2 and 3.
  for (size_t i = 2; i < n - 3; ++i) {
    EXPECT_EQ(events_[i].Stage, StageDownloading);
    EXPECT_EQ(events_[i].Total, size);
    EXPECT_GE(events_[i].Written, last);
    last = events_[i].Written;
  }
  EXPECT_EQ(last, size);
  EXPECT_EQ(events_[n - 3].Stage, StageVerifying);
  EXPECT_EQ(events_[n - 2].Stage, StageInstalling);
  EXPECT_EQ(events_[n - 1].Stage, StageDone);
  for (size_t i = n - 3; i < n; ++i) {
    EXPECT_EQ(events_[i].Written, size);
    EXPECT_EQ(events_[i].Total, size);
  }
}

TEST_F(InstallTest, ChoosesTheRequestedVersionAndFormat) {
  site_.AddRelease("plovo", {.version = "1.2.0",
                             .archive = testsupport::MakeZip({{"vantrel-plovo.exe", "zip one"}}),
                             .zip = true});
  site_.AddRelease("plovo", {.version = "1.3.0", .archive = tarOf("vantrel-plovo.exe", "tar one")});
  // An upper-case digest is accepted.
  const std::string upper = tarOf("vantrel-plovo.exe", "upper");
  std::string upperDigest = testsupport::Sha256Hex(upper);
  for (char& c : upperDigest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  site_.AddRelease("plovo", {.version = "1.4.0", .archive = upper, .sha256 = upperDigest});
  site_.SetLatest("plovo", "1.3.0");

  struct Case {
    std::string requested, wantVersion, wantContent;
  };
  // "v1.2.0" installs 1.2.0, so a leading v is dropped. An empty request takes the site's latest,
  // 1.3.0, not the highest, 1.4.0. Zip and tar releases both install.
  for (const Case& c : {Case{"1.2.0", "1.2.0", "zip one"}, Case{"v1.2.0", "1.2.0", "zip one"},
                        Case{"", "1.3.0", "tar one"}, Case{"1.4.0", "1.4.0", "upper"}}) {
    auto v = install(c.requested);
    ASSERT_TRUE(v) << c.requested << ": " << v.error().message();
    EXPECT_EQ(*v, c.wantVersion);
    EXPECT_EQ(testsupport::ReadTextFile(exe()), c.wantContent);
  }
}

TEST_F(InstallTest, ReinstallingReplacesTheEntryWhole) {
  site_.AddRelease("plovo", {.version = "1.2.0", .archive = tarOf("vantrel-plovo.exe")});
  testsupport::WriteTextFile(recordPath(), R"({"modules": {"plovo": {"version": "1.2.0",
      "repo": "https://git.test/plovo", "installed_at": "2020-01-01T00:00:00Z"},
      "other": {"version": "3.0.0", "repo": "https://git.test/other", "installed_at": "2020-01-01T00:00:00Z"}}})");
  // A reinstall writes a fresh entry instead of merging, so plovo's old repo is gone and its time
  // moves forward, while "other" keeps its repo.
  ASSERT_TRUE(install());
  auto record = LoadInstalled();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Modules.at("plovo").Repo, "");
  EXPECT_GT(record->Modules.at("plovo").InstalledAt, util::Time::FromUnix(1577836800));
  EXPECT_EQ(record->Modules.at("other").Repo, "https://git.test/other");
}

TEST_F(InstallTest, CoreVersionRequirement) {
  site_.AddRelease(
      "plovo",
      {.version = "1.2.0", .archive = tarOf("vantrel-plovo.exe"), .requiresCore = "0.4.0"});
  // All five pass against a requirement of 0.4.0, including "v0.10.0": 10 compares above 4 as a
  // number, not as text.
  for (const char* core : {"dev", "", "0.4.0", "0.4.0-beta", "v0.10.0"}) {
    EXPECT_TRUE(install("", core)) << core;
  }

  // Clearing the configuration directory and the request log means the checks below see only the
  // refused attempt.
  fs::remove_all(home_.file("vantrel"));
  service_.clear_requests();
  auto old = install("", "0.3.4");
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().message(),
            "vantrel: plovo 1.2.0 requires vantrel core >= 0.4.0 (running 0.3.4) — run `vantrel "
            "update self` first");
  EXPECT_FALSE(fs::exists(binDir()));
  // No artifact GET was sent, so the core check runs before anything is downloaded. Exactly two
  // events arrive, the second being the failure.
  EXPECT_TRUE(service_.requests("GET", site_.ArtifactPath("plovo", "1.2.0")).empty());
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].Stage, StageFailed);
}

TEST_F(InstallTest, FailuresLeaveNothingBehind) {
  const std::string good = tarOf("vantrel-plovo.exe");
  const std::string zip = testsupport::MakeZip({{"vantrel-plovo.exe", kProgram}});
  std::string unreachable;
  {
    // A service started and destroyed in this scope leaves a URL that nothing listens on.
    testsupport::LocalService gone;
    unreachable = gone.url() + "/m.json";
  }

  struct Case {
    std::string name;
    testsupport::Release release;
    std::string wantError;  // the message, or its beginning when it ends in "*"
    std::string manifestURL = "";
  };
  const std::vector<Case> cases = {
      {"digest",
       {.version = "1.0.0", .archive = good, .sha256 = std::string(64, '0')},
       "vantrel: checksum mismatch for archive.tar.gz"},
      {"blank-padded digest",
       {.version = "1.0.0",
        .archive = zip,
        .zip = true,
        .sha256 = " " + testsupport::Sha256Hex(zip)},
       "vantrel: checksum mismatch for archive.zip"},
      {"truncated", {.version = "1.0.0", .archive = good.substr(0, good.size() / 2)}, "*"},
      {"not gzip", {.version = "1.0.0", .archive = "plain text, not an archive"}, "*"},
      {"missing entry",
       {.version = "1.0.0", .archive = tarOf("vantrel-other.exe")},
       "vantrel: vantrel-plovo.exe not found in archive"},
      {"zip behind a query",
       {.version = "1.0.0", .archive = zip, .zip = true, .urlSuffix = "?download=1"},
       "*"},
      {"other platform",
       {.version = "1.0.0", .archive = good, .platform = "linux_amd64"},
       "vantrel: no artifact for this platform (windows_amd64) in plovo 1.0.0"},
      {"unreachable",
       {.version = "1.0.0", .archive = good},
       "vantrel: fetching manifest: Get *",
       unreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs on every iteration, so each case starts from the same earlier install.
    preinstall();
    site_.AddRelease("plovo", c.release);
    events_.clear();
    auto got = Install(util::Context::Background(), "plovo",
                       c.manifestURL.empty() ? site_.ManifestURL("plovo") : c.manifestURL, "",
                       {WithProgress([this](const ProgressEvent& ev) { events_.push_back(ev); })});
    ASSERT_FALSE(got);
    const std::string& msg = got.error().message();
    // rfind(prefix, 0) == 0 is a starts-with test. For a bare "*" the prefix is empty, so any
    // message passes.
    if (c.wantError.ends_with("*")) {
      EXPECT_EQ(msg.rfind(c.wantError.substr(0, c.wantError.size() - 1), 0), 0u) << msg;
    } else {
      EXPECT_EQ(msg, c.wantError);
    }
    // Failure is reported exactly once, as the last event, with zero counters and the same error
    // that Install returned.
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().Stage, StageFailed);
    EXPECT_EQ(events_.back().Written, 0);
    EXPECT_EQ(events_.back().Total, 0);
    ASSERT_TRUE(events_.back().Err);
    EXPECT_EQ(events_.back().Err->message(), msg);
    for (size_t i = 0; i + 1 < events_.size(); ++i) EXPECT_NE(events_[i].Stage, StageFailed);
    expectPreinstallUntouched();
    EXPECT_TRUE(listDir(tmp_.path()).empty());
  }
}

// A damaged archive whose published digest matches it (the publisher's own archive is bad)
// must still be refused: the compressed stream's own checks catch it.
TEST_F(InstallTest, ACorruptArchiveWithAMatchingDigestIsRefused) {
  // The flip happens before AddRelease, so the published digest is taken over the damaged bytes
  // and the digest check passes. Only the compressed stream's own checks can refuse it.
  std::string flipped = tarOf("vantrel-plovo.exe");
  flipped[flipped.size() / 2] ^= 0x55;  // `gzip -t` reports a CRC and a length error
  site_.AddRelease("plovo", {.version = "1.0.0", .archive = flipped});
  preinstall();
  auto got = install();
  ASSERT_FALSE(got) << "installed " << testsupport::ReadTextFile(exe()).size() << " bytes";
  expectPreinstallUntouched();
  EXPECT_TRUE(listDir(tmp_.path()).empty());
}

TEST_F(InstallTest, AFailedRenameRemovesTheStagedCopy) {
  site_.AddRelease("plovo", {.version = "1.0.0", .archive = tarOf("vantrel-plovo.exe")});
  // A non-empty directory where the executable goes cannot be renamed over.
  testsupport::WriteTextFile(exe() + "/keep", "x");
  auto got = install();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message().rfind("vantrel: installing vantrel-plovo.exe: ", 0), 0u)
      << got.error().message();
  // Only the blocking directory remains: the staged copy written in bin was removed, and no record
  // was written.
  EXPECT_EQ(listDir(binDir()), std::vector<std::string>{"vantrel-plovo.exe"})
      << "the staged copy stayed";
  EXPECT_FALSE(fs::exists(recordPath()));
  EXPECT_TRUE(listDir(tmp_.path()).empty());
}

TEST_F(InstallTest, WithoutACallbackNothingIsReported) {
  site_.AddRelease("plovo", {.version = "1.0.0", .archive = tarOf("vantrel-plovo.exe")});
  // With no options, Install reports nothing and still installs.
  auto v = Install(util::Context::Background(), "plovo", site_.ManifestURL("plovo"), "");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(testsupport::ReadTextFile(exe()), kProgram);
}

TEST_F(InstallTest, NamesThatWouldLeaveTheBinDirectoryAreRefused) {
  // Each name is refused before any request is made, which the empty request log at the end shows.
  // Uninstall refuses the same names.
  for (const std::string name :
       {"../evil", "a/b", "a\\b", "", "..", "C:x", "CON", "nul.txt", "a\x1b[2J"}) {
    auto got = Install(util::Context::Background(), name, site_.ManifestURL("plovo"), "");
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message().rfind("vantrel: invalid module name \"", 0), 0u);
    EXPECT_FALSE(Uninstall(name)) << name;
  }
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(InstallTest, UninstallRemovesWhateverIsThere) {
  struct Case {
    std::string name;
    bool file, entry, want;
  };
  for (const Case& c :
       {Case{"both", true, true, true}, Case{"file only", true, false, true},
        Case{"entry only", false, true, true}, Case{"neither", false, false, false}}) {
    SCOPED_TRACE(c.name);
    // Starts each case from nothing, so the previous case's executable cannot leak into this one.
    fs::remove_all(home_.file("vantrel"));
    if (c.file) testsupport::WriteTextFile(exe(), "program");
    testsupport::WriteTextFile(
        recordPath(),
        c.entry ? R"({"modules": {"plovo": {"version": "1.0.0"}, "keep": {"version": "2.0.0"}}})"
                : R"({"modules": {"keep": {"version": "2.0.0"}}})");
    auto removed = Uninstall("plovo");
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(*removed, c.want);
    EXPECT_FALSE(fs::exists(exe()));
    auto record = LoadInstalled();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->Modules.count("plovo"));
    EXPECT_TRUE(record->Modules.count("keep"));
  }
}

}  // namespace
}  // namespace installer
