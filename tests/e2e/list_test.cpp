// `vantrel list` end to end in plain mode: the three sections byte for byte (the table's
// trailing blanks included), the update notes of --check-updates, and the listing without a
// registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "modules_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2emodules::ModulesE2E;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ListE2E : public ModulesE2E {
 protected:
  ListE2E() {
    const std::string archive = testsupport::FixtureTarGz("plovo");
    site_.AddRelease("plovo", {.version = "1.2.0", .archive = archive});
    site_.AddRelease("plovo", {.version = "1.3.0", .archive = archive});
    site_.AddRelease("skelva", {.version = "0.4.1", .archive = archive});
    site_.AddRelease("notes", {.version = "2.0.0", .archive = archive});
    site_.AddEntryWithoutManifest("soon");
  }

  void MakeExecutable(const std::string& path) const {
    testsupport::WriteTextFile(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  // plovo and skelva installed; mytool on PATH; plovo also on PATH (still only "installed");
  // ghost in the bin directory without a record entry (listed nowhere).
  void InstallTwoAndScatterExecutables() const {
    WriteRecord({{"plovo", "1.2.0", site_.ManifestURL("plovo")},
                 {"skelva", "0.4.1", site_.ManifestURL("skelva")}});
    MakeExecutable(home_.pathDir() + "/vantrel-mytool.exe");
    MakeExecutable(home_.pathDir() + "/vantrel-plovo.exe");
    MakeExecutable(exe("ghost"));
  }
};

const std::string kExternal =
    "\n"
    "External modules (on PATH or next to vantrel)\n"
    "mytool  external    \n";

const std::string kAvailable =
    "\n"
    "Available to install\n"
    "notes    The notes module  \n"
    "soon     The soon module   \n";

TEST_F(ListE2E, ThreeSections) {
  InstallTwoAndScatterExecutables();
  auto r = Run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Installed modules\n"
            "plovo   1.2.0    \n"
            "skelva  0.4.1    \n" +
                kExternal + kAvailable);
  EXPECT_EQ(r.err, "");
  // Nothing asked for a manifest without --check-updates.
  EXPECT_TRUE(service_.requests("GET", "/manifests/plovo.json").empty());
}

TEST_F(ListE2E, CheckUpdatesAddsTheNoteAfterTheSpinnerLines) {
  InstallTwoAndScatterExecutables();
  auto r = Run({"list", "--check-updates"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Checking for updates...\n"
            "✓ Checking for updates\n"
            "Installed modules\n"
            "plovo   1.2.0   update available: 1.3.0   \n"
            "skelva  0.4.1                             \n" +
                kExternal + kAvailable);
  EXPECT_EQ(r.err, "");
}

TEST_F(ListE2E, NothingInstalled) {
  auto r = Run({"list", "--check-updates"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No spinner and no manifest request without installed modules.
  EXPECT_EQ(r.out,
            "Installed modules\n"
            "  (none)\n"
            "\n"
            "Available to install\n"
            "notes     The notes module   \n"
            "plovo     The plovo module   \n"
            "skelva    The skelva module  \n"
            "soon      The soon module    \n");
  EXPECT_EQ(service_.requests().size(), 1u);
}

// The cache remembers which registry it holds: a listing against another registry must not
// serve the next plain listing (which would then offer modules that install calls unknown).
TEST_F(ListE2E, ACacheOfAnotherRegistryIsNotUsed) {
  testsupport::LocalService otherService;
  testsupport::ModuleSite other(otherService);
  other.AddRelease("rival", {.version = "1.0.0", .archive = testsupport::FixtureTarGz("rival")});
  auto elsewhere = Run({"list"}, {{"VANTREL_REGISTRY_URL", other.RegistryURL()}});
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_THAT(elsewhere.out, HasSubstr("rival"));

  auto plain = Run({"list"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(plain.out, Not(HasSubstr("rival")));
  EXPECT_THAT(plain.out, HasSubstr("notes     The notes module"));
  EXPECT_EQ(service_.requests("GET", "/registry.json").size(), 1u);
  auto install = Run({"install", "rival"});
  EXPECT_EQ(install.status, 1);
  EXPECT_THAT(install.err, HasSubstr("unknown module \"rival\""));

  // Back to the other registry within the hour: the cache is now this one's, so it is asked.
  otherService.clear_requests();
  EXPECT_THAT(Run({"list"}, {{"VANTREL_REGISTRY_URL", other.RegistryURL()}}).out,
              HasSubstr("rival"));
  EXPECT_EQ(otherService.requests("GET", "/registry.json").size(), 1u);
}

TEST_F(ListE2E, VersionComparisonAndManifestFallbacks) {
  // "v1.2" equals 1.2.0; 1.2.3-beta is newer than 1.2.3; soon has no manifest anywhere;
  // skelva's record has no manifest URL, so the registry's is used; a manifest that
  // answers 500 gets no note and no message.
  site_.AddRelease("vee", {.version = "1.2.0", .archive = "x"});
  site_.AddRelease("beta", {.version = "1.2.3-beta", .archive = "x"});
  site_.AddRelease("broken", {.version = "9.0.0", .archive = "x"});
  service_.reply("GET", "/manifests/broken.json", 500, "oops");
  WriteRecord({{"beta", "1.2.3", site_.ManifestURL("beta")},
               {"broken", "1.0.0", site_.ManifestURL("broken")},
               {"skelva", "0.1.0", ""},
               {"soon", "1.0.0", ""},
               {"vee", "v1.2", site_.ManifestURL("vee")}});
  auto r = Run({"list", "--check-updates"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Installed modules\n"
                               "beta    1.2.3   update available: 1.2.3-beta   \n"
                               "broken  1.0.0                                  \n"
                               "skelva  0.1.0   update available: 0.4.1        \n"
                               "soon    1.0.0                                  \n"
                               "vee     v1.2                                   \n"));
  EXPECT_EQ(r.err, "");
}

TEST_F(ListE2E, RegistryUnavailable) {
  InstallTwoAndScatterExecutables();
  const std::string unreachable = UnreachableURL();
  auto r =
      Run({"list", "--check-updates"}, {{"VANTREL_REGISTRY_URL", unreachable + "/registry.json"}});
  ASSERT_EQ(r.status, 0) << r.err;
  // The stored manifest URLs still serve the check; the listing ends after the external section.
  EXPECT_EQ(r.out,
            "Checking for updates...\n"
            "✓ Checking for updates\n"
            "Installed modules\n"
            "plovo   1.2.0   update available: 1.3.0   \n"
            "skelva  0.4.1                             \n" +
                kExternal);
  EXPECT_THAT(r.err, StartsWith("\n(registry unavailable: vantrel: fetching registry: Get \"" +
                                unreachable));
  EXPECT_THAT(r.err, ::testing::EndsWith(")\n"));
}

TEST_F(ListE2E, FreshCacheServesTheRegistryAndABadRecordFails) {
  ASSERT_EQ(Run({"list"}).status, 0);
  service_.clear_requests();
  auto cached = Run({"list"});
  EXPECT_EQ(cached.status, 0);
  EXPECT_THAT(cached.out, HasSubstr("Available to install\n"));
  EXPECT_TRUE(service_.requests().empty());

  testsupport::WriteTextFile(record(), "{not json");
  auto bad = Run({"list"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_THAT(bad.err, StartsWith("✗ "));

  auto extra = Run({"list", "plovo"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.err, "✗ unknown command \"plovo\" for \"vantrel list\"\n");
}

}  // namespace
