// The pseudo-terminal runner that the live-output tests rely on: it must notice a program that
// leaves the terminal in another mode, and type keys into it.
#include "support/pty_runner.h"

#include <gtest/gtest.h>

namespace {

TEST(PtyRunner, ReportsWhetherTheTerminalModeWasRestored) {
  testsupport::PtyOptions opts;
  opts.args = {"-c", "stty -echo -icanon; echo changed"};
  auto changed = testsupport::RunInPty("sh", opts);
  EXPECT_EQ(changed.status, 0);
  EXPECT_NE(changed.output.find("changed"), std::string::npos);
  EXPECT_FALSE(changed.mode_restored);

  opts.args = {"-c", "stty -echo; stty echo; exit 7"};
  auto restored = testsupport::RunInPty("sh", opts);
  EXPECT_EQ(restored.status, 7);
  EXPECT_TRUE(restored.mode_restored);
}

TEST(PtyRunner, TypesKeysAfterTheirPromptAndSetsTheSize) {
  testsupport::PtyOptions opts;
  opts.args = {"-c", "stty size; printf 'name? '; read x; echo \"got:$x\""};
  opts.rows = 30;
  opts.cols = 120;
  opts.keys = {{"name? ", "plovo\r"}};
  auto r = testsupport::RunInPty("sh", opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.keys_typed, 1u);
  EXPECT_NE(r.output.find("30 120"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("got:plovo"), std::string::npos) << r.output;
}

}  // namespace
