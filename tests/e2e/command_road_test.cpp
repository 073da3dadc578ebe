// The command road end to end: the built vantrel with its command tree, help, argument and
// flag errors, completion scripts, and argument vectors that must not crash it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/e2e_home.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::RunResult;

const std::string kRootUsage =
    "Usage:\n"
    "  vantrel [command]\n"
    "\n"
    "Available Commands:\n"
    "  auth        Sign in to Vantrel and manage the local session\n"
    "  help        Help about any command\n"
    "  install     Install a module from the registry\n"
    "  list        List installed and available modules\n"
    "  uninstall   Remove an installed module\n"
    "  update      Update installed modules, or the core itself with `update self`\n"
    "  version     Print version information\n"
    "\n"
    "Flags:\n"
    "  -h, --help    help for vantrel\n"
    "      --plain   disable colors, spinners and live UI (plain line-based output)\n"
    "\n"
    "Use \"vantrel [command] --help\" for more information about a command.\n";

const std::string kRootHelp =
    "vantrel is the core of the Vantrel CLI family. It manages\n"
    "authentication and installable modules (plovo, skelva, ...) and\n"
    "dispatches `vantrel <module> ...` to the installed module binary.\n"
    "Module commands require a signed-in session: run `vantrel auth login`\n"
    "first, or dispatch is refused.\n"
    "\n" +
    kRootUsage;

// Terminal cells of a UTF-8 line without wide characters: one per code point.
std::size_t cells(const std::string& line) {
  std::size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

// Lines padded with blanks to the widest, each ending in a line feed.
std::string block(const std::vector<std::string>& lines) {
  std::size_t width = 0;
  for (const auto& l : lines) width = std::max(width, cells(l));
  std::string out;
  for (const auto& l : lines) out += l + std::string(width - cells(l), ' ') + "\n";
  return out;
}

// Each run gets a fresh home and configuration directory and none of the variables that
// change the output or the session.
class CommandRoad : public ::testing::Test {
 protected:
  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return home_.Run(std::move(args), env);
  }

  testsupport::E2EHome home_;
};

TEST_F(CommandRoad, RootHelpOnStandardOutput) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {"-h"}, {"--help"}, {"help"}, {"--plain"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRootHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CommandRoad, GroupWithoutActionShowsItsHelp) {
  const RunResult r = Run({"auth"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Sign in to Vantrel and manage the local session\n"
            "\n"
            "Usage:\n"
            "  vantrel auth [command]\n"
            "\n"
            "Available Commands:\n"
            "  login       Sign in via your browser\n"
            "  logout      Revoke the session and remove the local credentials\n"
            "  status      Show the current session\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for auth\n"
            "\n"
            "Global Flags:\n"
            "      --plain   disable colors, spinners and live UI (plain line-based output)\n"
            "\n"
            "Use \"vantrel auth [command] --help\" for more information about a command.\n");
}

TEST_F(CommandRoad, HelpOfOneCommand) {
  const std::string listHelp =
      "List installed and available modules\n"
      "\n"
      "Usage:\n"
      "  vantrel list [flags]\n"
      "\n"
      "Flags:\n"
      "      --check-updates   check release manifests for newer versions of installed modules\n"
      "  -h, --help            help for list\n"
      "\n"
      "Global Flags:\n"
      "      --plain   disable colors, spinners and live UI (plain line-based output)\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"help", "list"}, {"list", "--help"}, {"list", "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listHelp);
  }

  const RunResult login = Run({"help", "auth", "login"});
  EXPECT_EQ(login.status, 0);
  EXPECT_THAT(login.out, HasSubstr("Usage:\n  vantrel auth login [flags]\n"));
  EXPECT_THAT(login.out,
              HasSubstr("  -h, --help         help for login\n"
                        "      --key string   the vtk_ key to redeem (implies --manual)\n"
                        "      --manual       paste a key instead of using the loopback callback "
                        "(headless/SSH)\n"));

  const RunResult install = Run({"install", "--help"});
  EXPECT_THAT(install.out, HasSubstr("Usage:\n  vantrel install <module>[@version] [flags]\n"));
}

TEST_F(CommandRoad, UnknownHelpTopicGoesToTheErrorStream) {
  const RunResult r = Run({"help", "foo", "bar"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unknown help topic [`foo` `bar`]\n" + kRootUsage);

  const RunResult odd = Run({"help", "a`b"});
  EXPECT_THAT(odd.err, StartsWith("Unknown help topic [\"a`b\"]\n"));
}

TEST_F(CommandRoad, ErrorsPrintOneLineAndExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"install"}, "✗ accepts 1 arg(s), received 0\n"},
      {{"install", "a", "b"}, "✗ accepts 1 arg(s), received 2\n"},
      {{"uninstall"}, "✗ accepts 1 arg(s), received 0\n"},
      {{"version", "extra"}, "✗ unknown command \"extra\" for \"vantrel version\"\n"},
      {{"auth", "login", "now"}, "✗ unknown command \"now\" for \"vantrel auth login\"\n"},
      {{"--version"}, "✗ unknown flag: --version\n"},
      {{"version", "-x"}, "✗ unknown shorthand flag: \"x\" in -x\n"},
      {{"auth", "login", "--key"}, "✗ flag needs an argument: --key\n"},
      {{"list", "--check-updates=maybe"},
       "✗ invalid argument \"maybe\" for \"--check-updates\" flag: parsing \"maybe\": invalid "
       "syntax\n"},
      {{"--plain", "plovo"}, "✗ unknown command \"plovo\" for \"vantrel\"\n"},
      // The error style renders a message of several lines as a block: every line padded
      // to the widest, tabs as four blanks.
      {{"--plain", "instal"},
       block({"✗ unknown command \"instal\" for \"vantrel\"", "", "Did you mean this?",
              "    install", ""})},
      {{"--plain", "up"},
       block({"✗ unknown command \"up\" for \"vantrel\"", "", "Did you mean this?", "    update",
              ""})},
      // Control characters and invalid UTF-8 reach the terminal only as escapes.
      {{"--plain", "a\x1b[31mb"}, "✗ unknown command \"a\\x1b[31mb\" for \"vantrel\"\n"},
      {{"--plain", "\xff\xfe"}, "✗ unknown command \"\\xff\\xfe\" for \"vantrel\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Windows hands a program its arguments as UTF-16: invalid UTF-8 cannot reach it.
    if (testsupport::OnWindowsTarget() && c.args.back() == "\xff\xfe") continue;
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// On a terminal the error line is styled unless an argument is exactly "--plain": also one
// that the tree never reads (an unknown word before it) or that belongs to a module.
TEST_F(CommandRoad, PlainArgumentShapesTheErrorOnATerminal) {
  VT_SKIP_ON_TARGET(testsupport::kLiveTerminalHostOnly);
  auto errorOutput = [this](std::vector<std::string> args) {
    return home_.RunInPty(std::move(args)).output;
  };
  using Args = std::vector<std::string>;
  for (const Args& args : {Args{"install"}, Args{"plovo"}, Args{"install", "--plain=true"}}) {
    EXPECT_THAT(errorOutput(args), HasSubstr("\x1b[")) << ::testing::PrintToString(args);
  }
  for (const Args& args : {Args{"install", "--plain"}, Args{"--plain", "instal"},
                           Args{"version", "x", "--plain"}, Args{"plovo", "--plain"}}) {
    const std::string out = errorOutput(args);
    EXPECT_THAT(out, HasSubstr("✗ ")) << ::testing::PrintToString(args);
    EXPECT_THAT(out, Not(HasSubstr("\x1b["))) << ::testing::PrintToString(args);
  }
}

// The printer and the exit status of the entry point for a session error: nobody is signed in,
// so a dispatch is refused before the module is even looked for.
TEST_F(CommandRoad, NotSignedInGetsAHintAndStatusThree) {
  const RunResult r = Run({"plovo", "report", "--json"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "✗ not signed in, run `vantrel auth login`\n  sign in first: vantrel auth login\n");
}

TEST_F(CommandRoad, ExpiredSessionGetsItsOwnHint) {
  // An access token long expired and nothing to renew it with: the session has expired.
  home_.WriteAuthFile(R"({"token_type": "Bearer", "access_token": "old", "refresh_token": "",)"
                      R"( "access_expires_at": "2020-01-01T00:00:00Z",)"
                      R"( "refresh_expires_at": "2020-01-02T00:00:00Z"})");
  const RunResult r = Run({"plovo"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(
      r.err,
      "✗ session expired, run `vantrel auth login`\n  run `vantrel auth login` to sign in again\n");
}

TEST_F(CommandRoad, PlainVersionLineWithTheFlagBeforeOrAfterTheCommand) {
  const std::regex line(
      R"(vantrel [^ ]+ \(commit ([0-9a-f]{40}|none), built \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\)\n)");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"version"}, {"version", "--plain"}, {"--plain", "version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, line)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CommandRoad, EveryShellGetsAScript) {
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    const RunResult r = Run({"completion", shell});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("login"));
    EXPECT_THAT(r.out, HasSubstr("check-updates"));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_THAT(Run({"completion", "zsh"}).out, HasSubstr("Sign in via your browser"));
  EXPECT_THAT(Run({"completion", "zsh", "--no-descriptions"}).out,
              Not(HasSubstr("Sign in via your browser")));
  EXPECT_THAT(Run({"completion", "fish", "--no-descriptions"}).out,
              Not(HasSubstr("Sign in via your browser")));
  EXPECT_EQ(Run({"completion", "bash", "extra"}).status, 1);
}

TEST_F(CommandRoad, HostileArgumentVectorsDoNotCrash) {
  // A Windows command line holds at most 32767 UTF-16 units, and a longer one does not start
  // the program at all: on the target the long vectors are cut to fit, still far longer than
  // anything typed.
  const bool target = testsupport::OnWindowsTarget();
  const size_t longArg = target ? 30000 : 100000;
  const size_t block = target ? 15000 : 60000;
  const int count = target ? 3000 : 5000;
  std::vector<std::vector<std::string>> cases = {
      {"-"},
      {"--"},
      {"--", "version"},
      {"---"},
      {"--="},
      {"-\xff"},
      {"--\xff\xfe=\x01"},
      {"--plain", ""},
      {"--plain=", "version"},
      {"help", "", "\xc3"},
      {"version", std::string(longArg, 'v')},
      {"--plain", std::string(longArg, 'i')},
      {"auth", "login", "--key", std::string(longArg, '\xff')},
      // A message of many lines would be laid out as a block of as many padded lines.
      {"--" + std::string(block, 'a') + std::string(block, '\n')},
      {"-h" + std::string(block, '\n') + std::string(block, 'a')},
  };
  std::vector<std::string> many = {"update"};
  for (int i = 0; i < count; ++i) many.push_back("m" + std::to_string(i));
  cases.push_back(many);
  std::vector<std::string> flags(count, "--plain");
  flags.push_back("version");
  cases.push_back(flags);
  std::vector<std::string> help = {"help"};
  for (int i = 0; i < count; ++i) help.push_back("\x01");
  cases.push_back(help);

  for (const auto& args : cases) {
    SCOPED_TRACE(args[0].substr(0, 20));
    const RunResult r = Run(args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n"
                                                << r.err.substr(0, 500);
    if (r.status == 1) {
      EXPECT_THAT(r.err, StartsWith("✗ "));
      EXPECT_THAT(r.err, Not(HasSubstr("\x1b")));
    }
  }
}

}  // namespace
