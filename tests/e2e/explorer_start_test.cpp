// Started with a console of its own, the program explains that it is a command-line tool and
// stops: double-clicked in Explorer, its window would otherwise close before anyone could read
// a word. A shell shares its console with what it starts, and pipes are no console at all.
// Under Wine a program started on a pseudo-terminal gets a console holding it alone, just as
// Explorer gives one; on POSIX there is no such case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/binary_runner.h"
#include "support/pty_runner.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kVersionLine = "(commit ";
constexpr const char* kNote =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

std::string withoutCarriageReturns(std::string s) {
  std::erase(s, '\r');
  return s;
}

TEST(ExplorerStart, AConsoleOfItsOwnGetsTheNoteAndStatusOneAfterFiveSeconds) {
  testsupport::PtyOptions options;
  options.args = {"version"};
  const auto started = std::chrono::steady_clock::now();
  auto r = testsupport::RunVantrelInPty(options);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string out = withoutCarriageReturns(r.output);
  if (testsupport::OnWindowsTarget()) {
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_THAT(out, HasSubstr(kNote));
    EXPECT_THAT(out, Not(HasSubstr(kVersionLine)));
    EXPECT_GE(took, std::chrono::seconds(5));  // time to read the note before the window closes
  } else {
    EXPECT_EQ(r.status, 0) << out;
    EXPECT_THAT(out, HasSubstr(kVersionLine));
    EXPECT_THAT(out, Not(HasSubstr(kNote)));
  }
}

// A console of its own with the output sent elsewhere: whoever started the program (a script,
// a scheduled task) reads that output, so the command runs.
TEST(ExplorerStart, AConsoleOfItsOwnWithRedirectedOutputRunsTheCommand) {
  testsupport::TempDir tmp;
  const std::string runner = testsupport::RunnerFor(testsupport::VantrelBin());
  testsupport::PtyOptions options;
  options.args = {"-c", "exec \"$@\" >\"$0/out\" 2>\"$0/err\"", tmp.path()};
  if (!runner.empty()) options.args.push_back(runner);
  options.args.insert(options.args.end(), {testsupport::VantrelBin(), "version"});
  auto r = testsupport::RunInPty("/bin/sh", options);
  const std::string out = testsupport::ReadTextFile(tmp.file("out"));
  const std::string err = testsupport::ReadTextFile(tmp.file("err"));
  EXPECT_EQ(r.status, 0) << out << err << r.output;
  EXPECT_THAT(out, HasSubstr(kVersionLine));
  EXPECT_THAT(out + err + r.output, Not(HasSubstr(kNote)));
}

TEST(ExplorerStart, OutputToPipesRunsTheCommand) {
  auto r = testsupport::RunProgram(testsupport::VantrelBin(), {.args = {"version"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(kVersionLine));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(kNote)));
}

}  // namespace
