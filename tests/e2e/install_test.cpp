// The install and uninstall commands end to end: the built vantrel installs a module from the
// local service's registry, manifests and archives (made by tar and zip around the fixture
// module program), runs it through dispatch, and removes it; failures leave nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
using ::testing::Not;
using testsupport::RunResult;

// The four stage lines a plain-mode install prints on standard output, in this order, between
// "Installing plovo" and the success line. A run that fails while resolving prints only the first
// of them.
const std::string kStages =
    "plovo: resolving...\n"
    "plovo: downloading...\n"
    "plovo: verifying...\n"
    "plovo: installing...\n";

// The check mark and the em dash are part of the expected bytes. `version` is the one that was
// resolved: for example "1.3.0" for a bare "plovo".
std::string successLine(const std::string& version) {
  return "✓ Installed plovo " + version + " — run vantrel plovo --help\n";
}

class InstallE2E : public ::testing::Test {
 protected:
  // `site_` is built on `service_`, so `service_` must be declared before it. The two releases
  // cover both archive formats, tar.gz and zip. The 1.3.0 release is added last, and the tests
  // expect it wherever no version is given.
  InstallE2E() : site_(service_) {
    site_.AddRelease("plovo",
                     {.version = "1.2.0", .archive = testsupport::FixtureTarGz("plovo", "dist")});
    site_.AddRelease(
        "plovo", {.version = "1.3.0", .archive = testsupport::FixtureZip("plovo"), .zip = true});
  }

  std::string config() const { return home_.config(); }
  std::string bin() const { return home_.bin(); }
  std::string exe() const { return home_.exe("plovo"); }
  std::string record() const { return home_.installedRecord(); }
  std::string cache() const { return home_.cache(); }

  // Runs vantrel in the scratch home, plain output (a pipe), and a PATH that does not hold
  // the bin directory unless `env` says otherwise.
  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // try_emplace keeps any value the caller passes. This is how one case points the registry at a
    // dead URL and the PATH test supplies its own PATH.
    env.try_emplace("VANTREL_REGISTRY_URL", site_.RegistryURL());
    // By default PATH lacks the bin directory, so every default install expects pathNote() on
    // standard error.
    env.try_emplace("PATH", "/usr/local/bin:/usr/bin:/bin");
    return home_.Run(std::move(args), env);
  }

  // The note names the bin directory as the program sees it.
  std::string pathNote() const {
    // TargetPath translates the host path of the bin directory, so the expected note matches the
    // path the program itself prints.
    return "\nNote: " + testsupport::TargetPath(bin()) +
           " is not on your PATH. Modules still run via `vantrel <module>`;\n"
           "add it to PATH to run the module binary directly.\n";
  }

  // An empty scratch tmp directory shows that the run removed its working files.
  bool tmpIsEmpty() const { return fs::is_empty(home_.tmp()); }

  testsupport::E2EHome home_;
  testsupport::LocalService service_;
  testsupport::ModuleSite site_;
};

TEST_F(InstallE2E, InstallsInPlainModeAndTheModuleRuns) {
  RunResult r = Run({"install", "plovo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Installing plovo\n" + kStages + successLine("1.3.0"));
  // The note is the whole of standard error here, because the default PATH leaves the bin
  // directory out.
  EXPECT_EQ(r.err, pathNote());
  // The installed executable must be byte-identical to the fixture module that was packed into the
  // 1.3.0 zip.
  EXPECT_EQ(testsupport::ReadTextFile(exe()),
            testsupport::ReadTextFile(testsupport::FixtureModule()));
  EXPECT_THAT(testsupport::ReadTextFile(record()), HasSubstr("\"version\": \"1.3.0\""));
  EXPECT_TRUE(tmpIsEmpty());

  // Dispatch finds the installed executable in the bin directory.
  RunResult run =
      Run({"plovo", "report", "--json"}, {{"VANTREL_TOKEN", "vtk_personal"},
                                          {"VANTREL_FIXTURE_RECORD", home_.file("ran.json")},
                                          {"VANTREL_FIXTURE_STDOUT", "module says hi\n"},
                                          {"VANTREL_FIXTURE_EXIT", "7"}});
  // The module's exit status 7 and its standard output pass through vantrel unchanged.
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(run.out, "module says hi\n");
  // The fixture records only the arguments that follow the module name.
  EXPECT_THAT(testsupport::ReadTextFile(home_.file("ran.json")),
              HasSubstr(R"("args":["report","--json"])"));
}

TEST_F(InstallE2E, VersionReferences) {
  struct Case {
    std::string arg, want;
  };
  // A leading "v" is dropped, and an empty version after "@" resolves to the latest, just as a
  // bare name does. Each case installs over the previous one without an uninstall in between.
  for (const Case& c : {Case{"plovo@1.2.0", "1.2.0"}, Case{"plovo@v1.2.0", "1.2.0"},
                        Case{"plovo@", "1.3.0"}, Case{"plovo", "1.3.0"}}) {
    RunResult r = Run({"install", c.arg});
    ASSERT_EQ(r.status, 0) << c.arg << ": " << r.err;
    EXPECT_EQ(r.out, "Installing plovo\n" + kStages + successLine(c.want)) << c.arg;
    EXPECT_THAT(testsupport::ReadTextFile(record()), HasSubstr("\"version\": \"" + c.want + "\""))
        << c.arg;
  }
  // The error appears twice: after the resolving line on standard output, prefixed "plovo:
  // vantrel:", and bare on standard error.
  RunResult missing = Run({"install", "plovo@9.9.9"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out,
            "Installing plovo\nplovo: resolving...\n✗ plovo: vantrel: version 9.9.9 not found in "
            "manifest for plovo\n");
  EXPECT_EQ(missing.err, "✗ version 9.9.9 not found in manifest for plovo\n");
}

TEST_F(InstallE2E, PathNoteOnlyWhenTheBinDirectoryIsNotOnPath) {
  struct Case {
    std::string name, path;
    bool note;
  };
  // The same directory spelled with a trailing "/", "./" or "//" counts as on PATH, so the paths
  // are compared after cleaning. A change of letter case does not count, so the comparison is
  // case-sensitive.
  const Case cases[] = {
      {"exact", "/usr/bin:" + bin() + ":/bin", false},
      {"trailing separator", bin() + "/", false},
      {"unclean", home_.file("config/./vantrel//bin"), false},
      {"other letter case", "/usr/bin:" + home_.file("CONFIG/vantrel/bin"), true},
      {"absent", "/usr/bin:/bin", true},
  };
  for (const Case& c : cases) {
    RunResult r = Run({"install", "plovo"}, {{"PATH", c.path}});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.note ? pathNote() : "") << c.name;
  }
}

TEST_F(InstallE2E, RegistryLookupErrorsPrintNothingOnStandardOutput) {
  site_.AddEntryWithoutManifest("soon");
  // The quote in the name comes back escaped, and the "@1.0" part is not in the message. A
  // registry lookup error prints nothing on standard output, unlike a manifest error.
  RunResult unknown = Run({"install", "nope\"x@1.0"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "✗ unknown module \"nope\\\"x\" (run `vantrel list` to see what's available)\n");

  RunResult bare = Run({"install", "soon"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(
      bare.err,
      "✗ registry entry for \"soon\" has no manifest URL (stale registry — try again later)\n");
}

// A module named like a built-in command word (or a flag) could never be dispatched, since
// `vantrel <word>` runs vantrel's own command: refused before anything is fetched, even when
// the registry offers it.
TEST_F(InstallE2E, NamesThatSelectTheCommandTreeAreRefused) {
  // "-x" is passed after "--" so that it reaches install as a module name and not as a flag.
  for (const std::string word :
       {"auth", "install", "uninstall", "update", "list", "version", "help", "completion", "-x"}) {
    site_.AddRelease(word, {.version = "1.0.0", .archive = testsupport::FixtureTarGz(word)});
    // The request log is cleared so that the emptiness check below sees only this run's requests.
    service_.clear_requests();
    RunResult r = Run({"install", "--", word + "@1.0.0"});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(r.err, "✗ cannot install \"" + word + "\": `vantrel " + word +
                         "` runs vantrel's own command, never a module\n");
    EXPECT_TRUE(service_.requests().empty()) << word;
    EXPECT_FALSE(fs::exists(bin() + "/vantrel-" + word + ".exe")) << word;
  }
}

TEST_F(InstallE2E, NewerRegistrySchemaGetsANoteAndStillInstalls) {
  // A schema version above what the build knows adds a note before the PATH note. The install
  // still completes.
  site_.SetRegistryVersion(3);
  RunResult r = Run({"install", "plovo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Installing plovo\n" + kStages + successLine("1.3.0"));
  EXPECT_EQ(r.err,
            "note: the registry schema is newer than this vantrel build understands — run `vantrel "
            "update self`\n" +
                pathNote());
}

TEST_F(InstallE2E, UninstallTwice) {
  ASSERT_EQ(Run({"install", "plovo"}).status, 0);
  RunResult first = Run({"uninstall", "plovo"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "✓ Uninstalled plovo\n");
  EXPECT_FALSE(fs::exists(exe()));
  // After an uninstall the record keeps an empty "modules" object, in this exact formatting.
  EXPECT_EQ(testsupport::ReadTextFile(record()), "{\n  \"modules\": {}\n}");

  // Uninstalling something that is not installed still exits 0, with the message on standard
  // output.
  RunResult second = Run({"uninstall", "plovo"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "plovo is not installed.\n");
  EXPECT_EQ(second.err, "");
}

TEST_F(InstallE2E, FailuresLeaveEverythingAsItWas) {
  // A good install first: its executable, record and registry cache must survive.
  ASSERT_EQ(Run({"install", "plovo@1.2.0"}).status, 0);
  const std::string exeBefore = testsupport::ReadTextFile(exe());
  const std::string recordBefore = testsupport::ReadTextFile(record());
  const std::string cacheBefore = testsupport::ReadTextFile(cache());

  const std::string good = testsupport::FixtureTarGz("plovo");
  std::string unreachable;
  {
    // The service is destroyed when the block ends, so its URL no longer reaches a server.
    testsupport::LocalService gone;
    unreachable = gone.url();
  }
  struct Case {
    std::string name;
    testsupport::Release release;  // published as plovo's latest
    std::string wantError;
    std::map<std::string, std::string> env;
  };
  // Each case fails at a different point: the digest check (64 'a' characters match no archive), a
  // body cut short by 100 bytes, a zip without vantrel-plovo.exe, and a registry URL that no
  // server answers.
  const std::vector<Case> cases = {
      {"checksum",
       {.version = "2.0.0", .archive = good, .sha256 = std::string(64, 'a')},
       "checksum mismatch for archive.tar.gz"},
      {"truncated", {.version = "2.0.0", .archive = good.substr(0, good.size() - 100)}, ""},
      {"missing entry",
       {.version = "2.0.0",
        .archive = testsupport::MakeZip({{"bin/vantrel-other.exe", "x"}}),
        .zip = true},
       "vantrel-plovo.exe not found in archive"},
      {"registry unreachable",
       {.version = "2.0.0", .archive = good},
       "fetching registry: Get \"" + unreachable,
       {{"VANTREL_REGISTRY_URL", unreachable + "/registry.json"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_.AddRelease("plovo", c.release);
    RunResult r = Run({"install", "plovo"}, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, Not(HasSubstr("Installed")));
    EXPECT_THAT(r.err, Not(HasSubstr("Note:")));
    // rfind with a start position of 0 is a starts-with test.
    EXPECT_EQ(r.err.rfind("✗ " + c.wantError, 0), 0u) << r.err;
    EXPECT_EQ(testsupport::ReadTextFile(exe()), exeBefore);
    EXPECT_EQ(testsupport::ReadTextFile(record()), recordBefore);
    // The registry cache must stay unchanged too, including in the case where the registry cannot
    // be reached.
    EXPECT_EQ(testsupport::ReadTextFile(cache()), cacheBefore);
    std::vector<std::string> inBin;
    for (const auto& entry : fs::directory_iterator(bin()))
      inBin.push_back(entry.path().filename().string());
    // Only the earlier install's executable and its lock file may be in bin/; any staged leftover
    // would add a third name.
    EXPECT_THAT(inBin,
                ::testing::UnorderedElementsAre("vantrel-plovo.exe", ".vantrel-plovo.exe.lock"));
    EXPECT_TRUE(tmpIsEmpty());
  }
}

TEST_F(InstallE2E, ATooOldCoreFailsBeforeAnyDownload) {
  // Core version "999.0.0" is above the running build, so the check fails during resolving.
  site_.AddRelease("plovo", {.version = "2.0.0",
                             .archive = testsupport::FixtureTarGz("plovo"),
                             .requiresCore = "999.0.0"});
  RunResult r = Run({"install", "plovo"});
  EXPECT_EQ(r.status, 1);
  const std::string message = "plovo 2.0.0 requires vantrel core >= 999.0.0 (running " +
                              std::string(build_info::kVersion) +
                              ") — run `vantrel update self` first";
  EXPECT_EQ(r.out, "Installing plovo\nplovo: resolving...\n✗ plovo: vantrel: " + message + "\n");
  EXPECT_EQ(r.err, "✗ " + message + "\n");
  // The home starts empty, so neither bin/ nor the record existing would mean the refused install
  // created them.
  EXPECT_FALSE(fs::exists(bin()));
  EXPECT_FALSE(fs::exists(record()));
  // The artifact was never requested, which shows the core check runs before any download.
  EXPECT_TRUE(service_.requests("GET", site_.ArtifactPath("plovo", "2.0.0")).empty());
  EXPECT_TRUE(tmpIsEmpty());
}

}  // namespace
