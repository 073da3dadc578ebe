// `list --check-updates` and `update` under a real pseudo-terminal: the spinner runs while the
// check does, and its final ✓ line stays on the screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "modules_fixture.h"
#include "support/target.h"

namespace {

using e2emodules::ModulesE2E;
using ::testing::HasSubstr;

// Both releases share the plovo archive, and the record says 1.2.0 is installed from the site's
// manifest, so every check in these tests finds 1.3.0 as the newer release.
class ModulesLive : public ModulesE2E {
 protected:
  ModulesLive() {
    site_.AddRelease("plovo", {.version = "1.2.0", .archive = testsupport::FixtureTarGz("plovo")});
    site_.AddRelease("plovo", {.version = "1.3.0", .archive = testsupport::FixtureTarGz("plovo")});
    WriteRecord({{"plovo", "1.2.0", site_.ManifestURL("plovo")}});
  }
  void SetUp() override { VT_SKIP_ON_TARGET(testsupport::kLiveTerminalHostOnly); }
};

TEST_F(ModulesLive, ListCheckUpdatesShowsTheSpinner) {
  auto r = RunInPty({"list", "--check-updates"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.mode_restored);
  EXPECT_THAT(r.output, HasSubstr("✓ Checking for updates"));
  EXPECT_THAT(r.output, HasSubstr("update available: 1.3.0"));
  // An ESC [ control sequence in the output shows that it was drawn for a terminal rather than
  // printed in plain mode.
  EXPECT_THAT(r.output, HasSubstr("\x1b["));
}

TEST_F(ModulesLive, UpdateShowsTheSpinnerThenTheProgress) {
  auto r = RunInPty({"update"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.mode_restored);
  EXPECT_THAT(r.output, HasSubstr("✓ Checking for updates"));
  EXPECT_THAT(r.output, HasSubstr("✓ plovo 1.2.0 -> 1.3.0"));
  // The record on disk, not just the ✓ line, must show 1.3.0, so the update was actually
  // installed.
  EXPECT_THAT(testsupport::ReadTextFile(record()), HasSubstr("\"version\": \"1.3.0\""));
}

}  // namespace
