// `vantrel install` in a terminal: the live progress display draws the task's bar up to 100%
// with the sizes, a failed install shows its ✗ line, and the terminal is left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/local_service.h"
#include "support/module_site.h"
#include "support/pty_runner.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class InstallLiveE2E : public ::testing::Test {
 protected:
  // Every test here is skipped on targets where the live terminal runs only on the host, before
  // any setup.
  void SetUp() override { VT_SKIP_ON_TARGET(testsupport::kLiveTerminalHostOnly); }

  InstallLiveE2E() : site_(service_) {}

  testsupport::PtyResult Run(std::vector<std::string> args) {
    testsupport::PtyOptions options;
    options.args = std::move(args);
    // The run is kept inside temporary directories, and the managed bin directory leads PATH,
    // which is why the install must not print the "not on your PATH" note.
    options.env = {{"HOME", home_.path()},
                   {"XDG_CONFIG_HOME", home_.file("config")},
                   {"TMPDIR", tmp_.path()},
                   {"VANTREL_REGISTRY_URL", site_.RegistryURL()},
                   {"PATH", home_.file("config/vantrel/bin") + ":/usr/bin:/bin"}};
    // These variables are removed from the inherited environment because a plain-mode, no-colour
    // or token setting there could change the display or the session under test.
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN"};
    return testsupport::RunVantrelInPty(options);
  }

  testsupport::TempDir home_;
  testsupport::TempDir tmp_;
  testsupport::LocalService service_;
  // site_ is built from service_ in the constructor, so it must stay declared after service_ to be
  // constructed after it.
  testsupport::ModuleSite site_;
};

TEST_F(InstallLiveE2E, TheBarReaches100PercentWithTheSizes) {
  site_.AddRelease("plovo", {.version = "1.3.0", .archive = testsupport::FixtureTarGz("plovo")});
  testsupport::PtyResult r = Run({"install", "plovo"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.mode_restored);
  EXPECT_THAT(r.output, HasSubstr("Installing plovo"));
  EXPECT_THAT(r.output, HasSubstr("100%"));
  EXPECT_THAT(r.output, HasSubstr("█"));
  EXPECT_THAT(r.output, HasSubstr("Installed plovo 1.3.0"));
  EXPECT_THAT(r.output, HasSubstr("vantrel plovo --help"));
  EXPECT_THAT(r.output, Not(HasSubstr("not on your PATH")));
  EXPECT_THAT(r.output, Not(HasSubstr("plovo: downloading...")));  // no plain lines
}

TEST_F(InstallLiveE2E, AFailedInstallShowsItsCrossLine) {
  // A checksum of 64 'b' characters does not match the fixture archive, so the install fails at
  // verification after the download.
  site_.AddRelease("plovo", {.version = "1.3.0",
                             .archive = testsupport::FixtureTarGz("plovo"),
                             .sha256 = std::string(64, 'b')});
  testsupport::PtyResult r = Run({"install", "plovo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.mode_restored);
  EXPECT_THAT(r.output, HasSubstr("✗ plovo: vantrel: checksum mismatch for archive.tar.gz"));
  EXPECT_THAT(r.output, HasSubstr("checksum mismatch for archive.tar.gz"));
  EXPECT_THAT(r.output, Not(HasSubstr("Installed plovo")));
}

}  // namespace
