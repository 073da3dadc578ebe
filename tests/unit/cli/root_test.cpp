// The program's own tree: the root's build strings and reserved words, and the output record
// that the root's pre-run hook stores with the running command.
#include "cli/root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/ui.h"
#include "command/command.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

using command::Command;

using testsupport::Capture;

TEST(UIRecord, PlainWithoutThePreRunHookAndStoredWithIt) {
  Command cmd("solo", "Alone");
  const ui fresh = uiFor(cmd);
  EXPECT_EQ(fresh.Out.mode, term::ModePlain);
  EXPECT_EQ(fresh.Err.mode, term::ModePlain);
  EXPECT_EQ(fresh.OutTheme.Error.Render("x"), "x");
  EXPECT_EQ(cmd.Record(), nullptr);

  detectUI(cmd, true);
  const auto stored = std::static_pointer_cast<const ui>(cmd.Record());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(uiFor(cmd).Out.renderer, stored->Out.renderer);  // the same record every call
}

TEST(RootCommand, BuildStringsAndReservedWords) {
  auto root = NewRootCmd("1.2.3", "", "2026-01-02T03:04:05Z");
  EXPECT_EQ(buildStrings().version, "1.2.3");
  EXPECT_EQ(buildStrings().commit, "");  // an empty value stays empty
  EXPECT_TRUE(IsReservedName("completion"));
  EXPECT_FALSE(IsReservedName("Auth"));
  EXPECT_FALSE(IsReservedName(""));
  EXPECT_FALSE(IsReservedName("__complete"));

  Capture out;
  root->SetOut(out.get());
  ASSERT_TRUE(root->Execute({"version", "--plain"}));
  EXPECT_EQ(out.text(), "vantrel 1.2.3 (commit , built 2026-01-02T03:04:05Z)\n");
}

TEST(RootCommand, LoginKeyImpliesManual) {
  auto root = NewRootCmd("1.0.0", "c", "d");
  Command* login = root->FindChild("auth")->FindChild("login");
  ASSERT_NE(login, nullptr);
  login->action = [](Command& cmd, const std::vector<std::string>&) -> util::Status {
    if (!cmd.GetBool("manual")) return util::Fail("manual is off");
    return {};
  };
  EXPECT_TRUE(root->Execute({"auth", "login", "--key", "vtk_abc"}));
}

}  // namespace
}  // namespace cli
