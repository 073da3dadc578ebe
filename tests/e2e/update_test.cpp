// `vantrel update [module...]` end to end in plain mode: the check's result and problem lines
// for every failure the check can meet, the second try through the registry's manifest URL,
// and updates installed one after another where one failure does not stop the others. A
// module that could not be checked, or whose update failed, fails the command (status 1)
// once every line is printed; names that are not installed do not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "modules_fixture.h"

namespace {

using e2emodules::ModulesE2E;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kChecking = "Checking for updates...\n✓ Checking for updates\n";

std::string stages(const std::string& module) {
  return module + ": resolving...\n" + module + ": downloading...\n" + module + ": verifying...\n" +
         module + ": installing...\n";
}

class UpdateE2E : public ModulesE2E {
 protected:
  UpdateE2E() {
    site_.AddRelease("plovo", {.version = "1.2.0", .archive = testsupport::FixtureTarGz("plovo")});
    site_.AddRelease(
        "plovo", {.version = "1.3.0", .archive = testsupport::FixtureZip("plovo"), .zip = true});
    site_.AddRelease("skelva",
                     {.version = "0.4.1", .archive = testsupport::FixtureTarGz("skelva")});
  }
};

TEST_F(UpdateE2E, NothingInstalled) {
  auto none = Run({"update"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No modules installed.\n");

  WriteRecord({});
  auto empty = Run({"update"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "No modules installed.\n");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(UpdateE2E, ResultLinesInNameOrder) {
  // "self" among other words is a module name; "v1.0.0" equals 1.0.0; an older latest is no
  // update. The registry is not needed when every stored manifest answers.
  site_.AddRelease("alpha", {.version = "v1.0.0", .archive = "x"});
  site_.AddRelease("older", {.version = "1.0.0", .archive = "x"});
  WriteRecord({{"alpha", "1.0.0", site_.ManifestURL("alpha")},
               {"older", "2.0.0", site_.ManifestURL("older")}});
  auto r = Run({"update", "zeta", "older", "self", "alpha"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kChecking +
                       "alpha up to date (1.0.0)\n"
                       "older up to date (2.0.0)\n"
                       "self: not installed (use `vantrel install self`)\n"
                       "zeta: not installed (use `vantrel install zeta`)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(service_.requests("GET", "/registry.json").empty());
}

TEST_F(UpdateE2E, ProblemLines) {
  site_.AddEntryWithoutManifest("soon");
  // plovo's stored URL is also the registry's, and it fails: the first error is shown.
  service_.reply("GET", "/manifests/plovo.json", 500, "oops");
  WriteRecord({{"lost", "1.0.0", service_.url() + "/manifests/lost.json"},
               {"orphan", "1.0.0", ""},
               {"plovo", "1.2.0", site_.ManifestURL("plovo")},
               {"soon", "1.0.0", ""}});
  auto r = Run({"update"});
  // Every module is tried and reported; that none could be checked fails the command.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kChecking);
  EXPECT_EQ(
      r.err,
      "lost: checking for updates failed: vantrel: manifest returned 404 Not Found\n"
      "orphan: not in registry, cannot update\n"
      "plovo: checking for updates failed: vantrel: manifest returned 500 Internal Server Error\n"
      "soon: not in registry, cannot update\n"
      "✗ 4 modules could not be checked\n");
  // Fetched on first need, then kept for the rest of the run.
  EXPECT_EQ(service_.requests("GET", "/registry.json").size(), 1u);
}

TEST_F(UpdateE2E, AFailedRegistryFetchIsTriedAgainForTheNextModule) {
  service_.reply("GET", "/registry.json", 503, "busy");
  WriteRecord({{"orphan", "1.0.0", ""}, {"plovo", "1.2.0", ""}});
  auto r = Run({"update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kChecking);
  EXPECT_EQ(
      r.err,
      "orphan: checking for updates failed: vantrel: registry returned 503 Service Unavailable\n"
      "plovo: checking for updates failed: vantrel: registry returned 503 Service Unavailable\n"
      "✗ 2 modules could not be checked\n");
  EXPECT_EQ(service_.requests("GET", "/registry.json").size(), 2u);
}

TEST_F(UpdateE2E, AStaleStoredURLIsReplacedByTheRegistryOne) {
  WriteRecord({{"plovo", "1.2.0", service_.url() + "/moved/plovo.json"}});
  auto r = Run({"update", "plovo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kChecking + stages("plovo") + "✓ plovo 1.2.0 -> 1.3.0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testsupport::ReadTextFile(exe("plovo")),
            testsupport::ReadTextFile(testsupport::FixtureModule()));
  const std::string stored = testsupport::ReadTextFile(record());
  EXPECT_THAT(stored, HasSubstr("\"version\": \"1.3.0\""));
  EXPECT_THAT(stored, HasSubstr("\"manifest\": \"" + site_.ManifestURL("plovo") + "\""));

  // Now up to date, through the stored URL alone.
  service_.clear_requests();
  auto again = Run({"update"});
  EXPECT_EQ(again.out, kChecking + "plovo up to date (1.3.0)\n");
  EXPECT_TRUE(service_.requests("GET", "/registry.json").empty());
}

TEST_F(UpdateE2E, OneFailureDoesNotStopTheOtherUpdate) {
  // A pre-release of an installed version counts as newer.
  site_.AddRelease("skelva", {.version = "0.4.1-beta",
                              .archive = testsupport::FixtureTarGz("skelva"),
                              .sha256 = std::string(64, 'a')});
  WriteRecord({{"plovo", "1.2.0", site_.ManifestURL("plovo")},
               {"skelva", "0.4.1", site_.ManifestURL("skelva")}});
  auto r = Run({"update"});
  // The failed update is a failure of the command, after every line was printed.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kChecking + stages("plovo") +
                       "skelva: resolving...\nskelva: downloading...\nskelva: verifying...\n"
                       "✗ skelva: vantrel: checksum mismatch for archive.tar.gz\n"
                       "✓ plovo 1.2.0 -> 1.3.0\n");
  EXPECT_EQ(r.err, "✗ skelva: update failed\n✗ 1 update failed\n");
  const std::string stored = testsupport::ReadTextFile(record());
  EXPECT_THAT(stored, HasSubstr("\"version\": \"1.3.0\""));
  EXPECT_THAT(stored, HasSubstr("\"version\": \"0.4.1\""));
}

TEST_F(UpdateE2E, AnUnreadableRecordFails) {
  testsupport::WriteTextFile(record(), "[]");
  auto r = Run({"update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("✗ "));
}

}  // namespace
