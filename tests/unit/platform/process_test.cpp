/*
 * Checks the POSIX process helpers: running a program and waiting for it, searching PATH, starting
 * a program detached, and finding the running executable. Children are shell scripts written into
 * a TempDir or a fixture module. The tests set VANTREL_FIXTURE_RECORD to a file for that module
 * and read its arguments and environment back from it as JSON. ScopedEnv sets and unsets variables
 * for each test, and the expected environment is rebuilt from environ.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/binary_runner.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// The process environment as a null-terminated array, read directly so the expected list keeps the
// order the child inherits.
extern char** environ;

namespace {

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

// Writes `body` and sets `mode`. The default 0755 makes the file runnable; 0644 gives a file that
// exec refuses.
std::string MakeScript(const TempDir& dir, const std::string& name, const std::string& body,
                       mode_t mode = 0755) {
  std::string path = dir.file(name);
  WriteTextFile(path, body);
  chmod(path.c_str(), mode);
  return path;
}

// This process's environment as the child should see it: `replace` entries swapped in their
// place, then `append`.
std::vector<std::string> OwnEnvironment(
    const std::vector<std::pair<std::string, std::string>>& replace,
    const std::vector<std::string>& append) {
  std::vector<std::string> out;
  // An entry that matches a `from` string in full is swapped in its own slot. For example,
  // "VANTREL_RUN_TEST_REPLACED=inherited" becomes "...=given" where it stood, rather than moving
  // to the end.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    for (const auto& [from, to] : replace) {
      if (entry == from) entry = to;
    }
    out.push_back(entry);
  }
  out.insert(out.end(), append.begin(), append.end());
  return out;
}

TEST(RunAndWait, PassesArgumentsAndTheEnvironmentWithTheGivenVariablesMergedIn) {
  TempDir dir;
  std::string record = dir.file("record.json");
  testsupport::ScopedEnv scoped;
  // Unset first so these two variables are not inherited; an inherited one would be replaced in
  // place instead of appended, which would change where the expected list puts it.
  scoped.Unset("VANTREL_FIXTURE_RECORD").Unset("VANTREL_FIXTURE_EXIT");
  scoped.Set("VANTREL_RUN_TEST_KEPT", "inherited").Set("VANTREL_RUN_TEST_REPLACED", "inherited");
  // An empty string, a word with a space and a non-ASCII letter each have to reach the child as
  // exactly one unchanged argument.
  std::vector<std::string> args = {"report", "--json", "", "two words", "-x=ü"};
  auto status = platform::RunAndWait(testsupport::FixtureModule(), args,
                                     {"VANTREL_FIXTURE_RECORD=" + record,
                                      "VANTREL_RUN_TEST_REPLACED=given", "VANTREL_FIXTURE_EXIT=7"});
  ASSERT_TRUE(status.has_value()) << status.error().message();
  // The 7 is the VANTREL_FIXTURE_EXIT value given to the child.
  EXPECT_EQ(*status, 7);
  auto got = nlohmann::json::parse(ReadTextFile(record));
  EXPECT_EQ(got["args"].get<std::vector<std::string>>(), args);
  // An inherited variable keeps its place with the given value; new ones come last, in order.
  EXPECT_EQ(
      got["env"].get<std::vector<std::string>>(),
      OwnEnvironment({{"VANTREL_RUN_TEST_REPLACED=inherited", "VANTREL_RUN_TEST_REPLACED=given"}},
                     {"VANTREL_FIXTURE_RECORD=" + record, "VANTREL_FIXTURE_EXIT=7"}));
}

TEST(RunAndWait, NoVariablesGivenPassesTheEnvironmentUnchanged) {
  TempDir dir;
  std::string record = dir.file("record.json");
  testsupport::ScopedEnv scoped;
  scoped.Set("VANTREL_FIXTURE_RECORD", record).Unset("VANTREL_FIXTURE_EXIT");
  // With both lists empty, the fixture still finds its record path through the variable inherited
  // from the line above.
  auto status = platform::RunAndWait(testsupport::FixtureModule(), {}, {});
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(*status, 0);
  auto got = nlohmann::json::parse(ReadTextFile(record));
  EXPECT_EQ(got["env"].get<std::vector<std::string>>(), OwnEnvironment({}, {}));
}

TEST(RunAndWait, ExitStatusesAndSignals) {
  TempDir dir;
  struct Case {
    std::string script;
    int want;
  } cases[] = {
      {"#!/bin/sh\nexit 0\n", 0},
      {"#!/bin/sh\nexit 2\n", 2},
      {"#!/bin/sh\nexit 255\n", 255},
      // Ended by a signal: no exit status is available.
      {"#!/bin/sh\nkill -TERM $$\n", -1},
      {"#!/bin/sh\nkill -KILL $$\n", -1},
  };
  for (const auto& c : cases) {
    std::string path = MakeScript(dir, "prog", c.script);
    int calls = 0;
    // The fourth argument is work to run while the child runs. A count of 1 in every case,
    // including deaths by signal, shows it runs once per started child.
    auto status = platform::RunAndWait(path, {}, {}, [&] { ++calls; });
    ASSERT_TRUE(status.has_value()) << c.script << status.error().message();
    EXPECT_EQ(*status, c.want) << c.script;
    EXPECT_EQ(calls, 1) << "the work meant for while the child runs: " << c.script;
  }
}

TEST(RunAndWait, StartFailuresNameThePathAndReason) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {MakeScript(dir, "not-a-program.exe", "hello, no interpreter line\n"), "exec format error"},
      {MakeScript(dir, "no-run-bit.exe", "#!/bin/sh\n", 0644), "permission denied"},
      {dir.file("missing.exe"), "no such file or directory"},
  };
  for (const auto& c : cases) {
    bool called = false;
    // When the start fails, the error reads "start <path>: " followed by the system's reason in
    // lower case, and the callback never runs.
    auto status = platform::RunAndWait(c.path, {}, {}, [&] { called = true; });
    ASSERT_FALSE(status.has_value()) << c.path;
    EXPECT_EQ(status.error().message(), "start " + c.path + ": " + c.reason);
    EXPECT_FALSE(called) << "nothing started: " << c.path;
  }
}

TEST(LookPath, SearchesAbsoluteEntriesInOrderAndSkipsTheRest) {
  TempDir dir;
  std::string first = dir.file("first"), second = dir.file("second"), cwd = dir.file("cwd");
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  std::filesystem::create_directories(cwd);
  MakeScript(dir, "first/plain.exe", "#!/bin/sh\n", 0644);  // not executable: skipped
  MakeScript(dir, "second/plain.exe", "#!/bin/sh\n");
  MakeScript(dir, "first/both.exe", "#!/bin/sh\n");
  MakeScript(dir, "second/both.exe", "#!/bin/sh\n");
  std::filesystem::create_directories(dir.file("first/dir.exe"));  // a directory: skipped
  MakeScript(dir, "cwd/here.exe", "#!/bin/sh\n");

  auto oldCwd = std::filesystem::current_path();
  // With the working directory set to cwd, the ".", "cwd" and empty PATH entries would all point
  // at here.exe; the lookups below show that none of them is searched.
  std::filesystem::current_path(cwd);
  // Empty and relative entries would both find files in the working directory.
  testsupport::ScopedEnv env;
  env.Set("PATH", "::" + first + ":.:cwd::" + second + ":");

  // first/plain.exe is mode 0644, so the search moves on to second. For both.exe the earlier
  // entry, first, wins.
  EXPECT_EQ(platform::LookPath("plain.exe").value_or("none"), second + "/plain.exe");
  EXPECT_EQ(platform::LookPath("both.exe").value_or("none"), first + "/both.exe");
  EXPECT_FALSE(platform::LookPath("dir.exe").has_value());
  EXPECT_FALSE(platform::LookPath("here.exe").has_value());
  // A name with a slash is not looked up in PATH, so "./here.exe" is not found even though it
  // exists in the working directory. An absolute name comes back as it is.
  EXPECT_FALSE(platform::LookPath("./here.exe").has_value());
  EXPECT_FALSE(platform::LookPath("").has_value());
  EXPECT_EQ(platform::LookPath(second + "/both.exe").value_or("none"), second + "/both.exe");
  std::filesystem::current_path(oldCwd);
}

TEST(StartDetached, RunsWithoutWaitingAndLeavesNoChildBehind) {
  TempDir dir;
  std::string marker = dir.file("started");
  std::string script = MakeScript(dir, "opener", "#!/bin/sh\necho \"$1\" > \"$2\"\n");
  // The '?' and '&' in the URL reach the script as a single $1, which echo writes into the marker
  // file ($2).
  auto started = platform::StartDetached(script, {"https://example.test/?a=1&b=2", marker});
  ASSERT_TRUE(started.has_value()) << started.error().message();
  // The intermediate child was reaped and the program is not our child: nothing to wait for.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Polls up to 500 times at 10 ms, about 5 s. The loop at 406 waits again for content, because
  // the shell creates the file before echo writes to it.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(marker));
  for (int i = 0; i < 500 && ReadTextFile(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadTextFile(marker), "https://example.test/?a=1&b=2\n");

  // A missing program is reported straight from the call, with the same "start <path>: reason"
  // form.
  auto missing = platform::StartDetached(dir.file("missing"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "start " + dir.file("missing") + ": no such file or directory");
}

TEST(ExecutablePath, IsTheRunningFileWithLinksResolved) {
  auto path = platform::ExecutablePath();
  ASSERT_TRUE(path.has_value()) << path.error().message();
  // canonical resolves the /proc/self/exe link and any further links, giving the real file's path.
  EXPECT_EQ(*path, std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
