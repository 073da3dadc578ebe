// `vantrel update self` end to end on a copy of the built binary in a temporary directory:
// the newer build is downloaded from the core manifest named by the registry, swapped in
// with the running one kept as ".old", and the next start deletes ".old". When either rename
// fails, a runnable vantrel stays at the executable path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "build_info.h"
#include "support/archive_builder.h"
#include "support/binary_runner.h"
#include "support/e2e_home.h"
#include "support/local_service.h"
#include "support/module_site.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Makes every rename whose source ends in $VANTREL_RENAME_FAULT_SUFFIX fail with EACCES when
// preloaded into a program; all other renames are the C library's.
constexpr const char* kRenameFaultSource = R"(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
int rename(const char* from, const char* to) {
  const char* suffix = getenv("VANTREL_RENAME_FAULT_SUFFIX");
  if (suffix && *suffix) {
    size_t n = strlen(from), m = strlen(suffix);
    if (n >= m && strcmp(from + n - m, suffix) == 0) { errno = EACCES; return -1; }
  }
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
)";

class SelfUpdateE2E : public ::testing::Test {
 protected:
  // The built binary without its debug sections (when strip is at hand), the newer build and
  // its archive: made once, as packing tens of megabytes costs seconds.
  static void SetUpTestSuite() {
    original_ = testsupport::StrippedVantrel();
    // Bytes after the end of an executable do not change how it runs, so this is a runnable
    // build that can be told apart from the original.
    newer_ = original_ + "\nnewer build\n";
    newerArchive_ = testsupport::MakeTarGz({{"dist/vantrel.exe", newer_}});
  }

  SelfUpdateE2E() {
    testsupport::WriteTextFile(exe(), original_);
    fs::permissions(exe(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    PublishRegistry(service_.url() + "/core.json");
    PublishCore("99.0.0", newerArchive_);
  }

  std::string exe() const { return installDir_.file("vantrel"); }

  void PublishRegistry(const std::string& coreManifest) {
    nlohmann::ordered_json reg = {{"version", 2},
                                  {"core", {{"manifest", coreManifest}}},
                                  {"modules", nlohmann::ordered_json::object()}};
    service_.reply("GET", "/registry.json", 200, reg.dump(2));
  }

  void PublishCore(const std::string& version, const std::string& archive) {
    const std::string path = "/artifacts/vantrel-" + version + ".tar.gz";
    nlohmann::ordered_json artifact = {{"url", service_.url() + path},
                                       {"sha256", testsupport::Sha256Hex(archive)},
                                       {"size", archive.size()}};
    nlohmann::ordered_json core = {
        {"schema", 1},
        {"name", "vantrel"},
        {"latest", version},
        {"versions",
         {{version,
           {{"released_at", "2026-01-01"}, {"artifacts", {{"windows_amd64", artifact}}}}}}}};
    service_.reply("GET", "/core.json", 200, core.dump(2));
    service_.handle("GET", path, [archive](const testsupport::RecordedRequest&) {
      return testsupport::Reply{
          .status = 200, .body = archive, .content_type = "application/octet-stream"};
    });
  }

  // Runs the copy at exe(), in plain mode.
  testsupport::RunResult Run(std::vector<std::string> args,
                             std::map<std::string, std::string> env = {}) {
    testsupport::RunOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", home_.path()},
                   {"XDG_CONFIG_HOME", home_.file("config")},
                   {"TMPDIR", tmp_.path()},
                   {"VANTREL_REGISTRY_URL", service_.url() + "/registry.json"}};
    for (auto& [name, value] : env) options.env[name] = value;
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN"};
    return testsupport::RunProgram(exe(), options);
  }

  // The copy at the executable path still starts and reports its version.
  void ExpectRunnable() {
    auto r = Run({"version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(build_info::kVersion));
  }

  testsupport::TempDir installDir_;
  testsupport::TempDir home_;
  testsupport::TempDir tmp_;
  testsupport::LocalService service_;
  static inline std::string original_;
  static inline std::string newer_;
  static inline std::string newerArchive_;
};

const std::string kStages =
    "vantrel: resolving...\nvantrel: downloading...\nvantrel: verifying...\nvantrel: "
    "installing...\n";

TEST_F(SelfUpdateE2E, SwapsInTheNewBuildAndTheNextStartDeletesTheOldOne) {
  auto r = Run({"update", "self"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating vantrel\n" + kStages + "✓ vantrel updated to 99.0.0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testsupport::ReadTextFile(exe()), newer_);
  EXPECT_EQ(testsupport::ReadTextFile(exe() + ".old"), original_);
  EXPECT_FALSE(fs::exists(exe() + ".new"));
  EXPECT_TRUE(fs::is_empty(tmp_.path()));

  ExpectRunnable();
  EXPECT_FALSE(fs::exists(exe() + ".old"));
  EXPECT_EQ(testsupport::ReadTextFile(exe()), newer_);
}

// A module run deletes it as well, whether or not the module starts: while the module runs,
// or before the error that kept it from running.
TEST_F(SelfUpdateE2E, AModuleRunDeletesTheOldOneWhetherOrNotTheModuleStarts) {
  const std::string config = home_.file("config") + "/vantrel";
  fs::create_directories(config + "/bin");
  const std::string auth = config + "/auth.json";
  const std::string module = config + "/bin/vantrel-mod.exe";
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string module;
    int status;
  } cases[] = {
      {"not signed in", [] {}, "mod", 3},
      {"unknown module",
       [&] {
         testsupport::WriteTextFile(auth, testsupport::SessionJSON({}));
         fs::permissions(auth, fs::perms(0600));
       },
       "missing", 1},
      {"module runs",
       [&] {
         fs::copy_file(testsupport::FixtureModule(), module, fs::copy_options::overwrite_existing);
         fs::permissions(module, fs::perms(0755));
       },
       "mod", 0},
  };
  for (const auto& c : cases) {
    c.setUp();
    testsupport::WriteTextFile(exe() + ".old", original_);
    auto r = Run({c.module});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(exe() + ".old")) << c.what;
  }
}

TEST_F(SelfUpdateE2E, TheRunningVersionIsDownloadedAgain) {
  PublishCore(build_info::kVersion, newerArchive_);
  auto r = Run({"update", "self"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Updating vantrel\n" + kStages + "✓ vantrel updated to " + build_info::kVersion + "\n");
  EXPECT_EQ(
      service_
          .requests("GET", "/artifacts/vantrel-" + std::string(build_info::kVersion) + ".tar.gz")
          .size(),
      1u);
  EXPECT_EQ(testsupport::ReadTextFile(exe()), newer_);
}

TEST_F(SelfUpdateE2E, FailuresBeforeTheSwapLeaveTheProgramAlone) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string wantErr;
  };
  const std::vector<Case> cases = {
      {"archive without vantrel.exe",
       [&] {
         PublishCore("99.0.0", testsupport::MakeTarGz({{"vantrel-plovo.exe", newer_}}));
       },
       "✗ vantrel.exe not found in archive\n"},
      {"core manifest missing",
       [&] { service_.reply("GET", "/core.json", 404, "404 page not found"); },
       "✗ manifest returned 404 Not Found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto r = Run({"update", "self"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.wantErr);
    EXPECT_THAT(r.out, StartsWith("Updating vantrel\nvantrel: resolving...\n"));
    EXPECT_EQ(testsupport::ReadTextFile(exe()), original_);
    EXPECT_FALSE(fs::exists(exe() + ".new"));
    EXPECT_FALSE(fs::exists(exe() + ".old"));
  }
}

TEST_F(SelfUpdateE2E, MovingTheRunningProgramAsideFails) {
  // A non-empty directory in the way of ".old" cannot be removed, and nothing renames onto it
  // (on POSIX nor on Windows).
  testsupport::WriteTextFile(exe() + ".old/keep", "x");
  auto r = Run({"update", "self"});
  EXPECT_EQ(r.status, 1);
  const std::string current = testsupport::TargetPath(exe());
  EXPECT_THAT(r.err, StartsWith("✗ moving current binary aside: rename " + current + " " + current +
                                ".old: "));
  EXPECT_THAT(r.out, HasSubstr("✗ vantrel: rename "));
  EXPECT_EQ(testsupport::ReadTextFile(exe()), original_);
  EXPECT_FALSE(fs::exists(exe() + ".new"));
  ExpectRunnable();
  EXPECT_TRUE(fs::exists(exe() + ".old/keep"));  // a directory is not the start's to delete
}

TEST_F(SelfUpdateE2E, MovingTheNewProgramInFailsAndTheOldOneComesBack) {
#ifndef __linux__
  GTEST_SKIP() << "needs LD_PRELOAD";
#endif
  if (const char* runner = std::getenv("VANTREL_RUNNER"); runner != nullptr && *runner != '\0') {
    GTEST_SKIP() << "needs LD_PRELOAD on the program itself";
  }
  const std::string source = tmp_.file("rename_fault.c");
  const std::string library = home_.file("rename_fault.so");
  testsupport::WriteTextFile(source, kRenameFaultSource);
  testsupport::RunOptions cc;
  cc.args = {"-shared", "-fPIC", "-o", library, source, "-ldl"};
  auto built = testsupport::RunProgram("cc", cc);
  if (built.status != 0) GTEST_SKIP() << "no C compiler: " << built.err;
  fs::remove(source);

  auto r = Run({"update", "self"}, {{"LD_PRELOAD", library},
                                    {"VANTREL_RENAME_FAULT_SUFFIX", ".new"},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "✗ installing new binary: rename " + exe() + ".new " + exe() + ": permission denied\n");
  EXPECT_EQ(testsupport::ReadTextFile(exe()), original_);
  EXPECT_FALSE(fs::exists(exe() + ".old"));
  // The verified new build stays for a later update to overwrite.
  EXPECT_EQ(testsupport::ReadTextFile(exe() + ".new"), newer_);
  ExpectRunnable();
}

}  // namespace
