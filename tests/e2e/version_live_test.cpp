// `vantrel version` under a real pseudo-terminal: styled when the terminal allows it, plain
// (no escape sequence at all) whenever plain output is asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/pty_runner.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class VersionLive : public ::testing::Test {
 protected:
  void SetUp() override { VT_SKIP_ON_TARGET(testsupport::kLiveTerminalHostOnly); }

  testsupport::PtyResult Run(std::vector<std::string> args,
                             std::map<std::string, std::string> env = {}) {
    testsupport::PtyOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", home_.path()},
                   {"XDG_CONFIG_HOME", home_.file("config")},
                   {"TERM", "xterm-256color"}};
    for (auto& [name, value] : env) options.env[name] = value;
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "COLORTERM"};
    return testsupport::RunVantrelInPty(options);
  }

  testsupport::TempDir home_;
};

TEST_F(VersionLive, StyledOnATerminal) {
  const auto r = Run({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("\x1b["));
  EXPECT_THAT(r.output, HasSubstr("vantrel "));
}

TEST_F(VersionLive, PlainWhenAskedFor) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  const std::vector<Case> cases = {
      {"NO_COLOR", {"version"}, {{"NO_COLOR", "1"}}},
      {"VANTREL_PLAIN", {"version"}, {{"VANTREL_PLAIN", "1"}}},
      {"TERM=dumb", {"version"}, {{"TERM", "dumb"}}},
      {"--plain after", {"version", "--plain"}, {}},
      {"--plain before", {"--plain", "version"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run(c.args, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.output, Not(HasSubstr("\x1b")));
    EXPECT_THAT(r.output, HasSubstr("vantrel "));
  }
}

// The error printer follows the same rules on its own: styled on a terminal, plain with
// --plain anywhere among the arguments.
TEST_F(VersionLive, ErrorLineStyledOnlyOnALiveTerminal) {
  const auto styled = Run({"version", "extra"});
  EXPECT_EQ(styled.status, 1);
  EXPECT_THAT(styled.output, HasSubstr("\x1b["));
  EXPECT_THAT(styled.output, HasSubstr("unknown command"));

  const auto plain = Run({"version", "extra", "--plain"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_THAT(plain.output, Not(HasSubstr("\x1b")));
  EXPECT_THAT(plain.output, HasSubstr("✗ unknown command \"extra\" for \"vantrel version\""));
}

// "--plain" anywhere among the arguments makes the entry point's own error plain, even when
// it belongs to a module's arguments.
TEST_F(VersionLive, DispatchErrorPlainWhenPlainIsAmongTheModuleArguments) {
  const auto styled = Run({"plovo"});
  EXPECT_EQ(styled.status, 3);
  EXPECT_THAT(styled.output, HasSubstr("\x1b["));

  const auto plain = Run({"plovo", "--plain"});
  EXPECT_EQ(plain.status, 3);
  EXPECT_THAT(plain.output, Not(HasSubstr("\x1b")));
  EXPECT_THAT(plain.output, HasSubstr("✗ not signed in, run `vantrel auth login`"));
}

}  // namespace
