// State files and the pasted key are read with a limit: a huge or endless auth.json,
// installed.json or registry-cache.json, VANTREL_AUTH_FILE=/dev/zero and
// `auth login --manual < /dev/zero` end with an error naming what was read (dispatch: not
// signed in), never with an abort. Under an address-space limit the unbounded reads ran out
// of memory, and what a library throws must still end as an error with status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_fixture.h"

namespace {

using namespace faulttest;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::RunResult;
using testsupport::TargetPath;

constexpr uint64_t kHuge = uint64_t{64} << 30;  // sparse: no disk space, and no end in memory
constexpr uint64_t kAddressSpace = uint64_t{512} << 20;

std::string tooLarge(const std::string& path) {
  return "✗ read " + TargetPath(path) + ": file too large (over 8388608 bytes)\n";
}

class BoundedReads : public FaultFixture {
 protected:
  void SetUp() override {}

  static void Sparse(const std::string& path, uint64_t size) {
    testsupport::WriteTextFile(path, "{");
    fs::resize_file(path, size);
  }

  // A run with its address space limited (prlimit), its standard input /dev/zero.
  RunResult RunLimited(uint64_t limit, std::vector<std::string> args,
                       std::map<std::string, std::string> env = {}) {
    const std::string bytes = std::to_string(limit);
    testsupport::RunOptions options = Options({}, env);
    options.args = {"-c",
                    "exec /usr/bin/prlimit --as=" + bytes + ":" + bytes + " \"$@\" </dev/zero",
                    "sh", testsupport::VantrelBin()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    RunResult r = testsupport::RunProgram("/bin/sh", options);
    EXPECT_FALSE(r.timed_out);
    return r;
  }

  // Memory limits are a host matter, and a sanitizer build does not start under one.
  bool LimitsWork() {
    if (testsupport::OnWindowsTarget()) return false;
    return RunLimited(kAddressSpace, {"version"}).status == 0;
  }
};

TEST_F(BoundedReads, HugeStateFilesEndWithAnErrorNamingThem) {
  WriteExecutable(exe("plovo"), testsupport::ReadTextFile(testsupport::FixtureModule()));
  struct Case {
    std::string name;
    std::string file;  // made huge
    std::vector<std::string> args;
    int status;
    std::string err;  // the error output's end
  };
  // The cache is only the fallback when the registry cannot be fetched: a cache that cannot be
  // read counts as none, and list shows what is installed with the fetch error as its note.
  const std::string down = "http://127.0.0.1:1/registry.json";
  const std::string noRegistry = "(registry unavailable: vantrel: fetching registry: ";
  const std::vector<Case> cases = {
      {"auth status", auth(), {"auth", "status"}, 1, tooLarge(auth())},
      {"dispatch",
       auth(),
       {"plovo"},
       3,
       "✗ not signed in, run `vantrel auth login`\n  sign in first: vantrel auth login\n"},
      {"update", record(), {"update"}, 1, tooLarge(record())},
      {"uninstall", record(), {"uninstall", "plovo"}, 1, tooLarge(record())},
      {"list", record(), {"list"}, 1, tooLarge(record())},
      {"list, registry down", cache(), {"list"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(auth());
    fs::remove(record());
    fs::remove(cache());
    Sparse(c.file, kHuge);
    std::map<std::string, std::string> env;
    if (c.file == cache()) env["VANTREL_REGISTRY_URL"] = down;
    RunResult r = Run(c.args, env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, ::testing::EndsWith(c.err));
    if (c.file == cache()) {
      EXPECT_THAT(r.err, HasSubstr(noRegistry));
    }
  }
}

TEST_F(BoundedReads, EndlessInputsUnderAMemoryLimit) {
  if (!LimitsWork()) GTEST_SKIP() << "the build under test does not run under a memory limit here";
  WriteExecutable(exe("plovo"), testsupport::ReadTextFile(testsupport::FixtureModule()));
  fs::create_directories(config());
  struct Case {
    std::string name;
    std::string link;  // a state file made a link to /dev/zero
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;  // the error output's end
  };
  const std::string down = "http://127.0.0.1:1/registry.json";
  const std::vector<Case> cases = {
      {"VANTREL_AUTH_FILE=/dev/zero, auth status",
       "",
       {"auth", "status"},
       {{"VANTREL_AUTH_FILE", "/dev/zero"}},
       1,
       tooLarge("/dev/zero")},
      {"VANTREL_AUTH_FILE=/dev/zero, dispatch",
       "",
       {"plovo"},
       {{"VANTREL_AUTH_FILE", "/dev/zero"}},
       3,
       "✗ not signed in, run `vantrel auth login`\n  sign in first: vantrel auth login\n"},
      {"auth login --manual < /dev/zero",
       "",
       {"auth", "login", "--manual"},
       {},
       1,
       "✗ reading key: standard input: line longer than 4096 bytes\n"},
      {"installed.json -> /dev/zero, update", record(), {"update"}, {}, 1, tooLarge(record())},
      {"registry-cache.json -> /dev/zero, list, registry down",
       cache(),
       {"list"},
       {{"VANTREL_REGISTRY_URL", down}},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record());
    fs::remove(cache());
    if (!c.link.empty()) fs::create_symlink("/dev/zero", c.link);
    RunResult r = RunLimited(kAddressSpace, c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, ::testing::EndsWith(c.err));
  }
}

TEST_F(BoundedReads, AnExceptionEndsTheRunAsAnError) {
  if (!LimitsWork()) GTEST_SKIP() << "the build under test does not run under a memory limit here";
  // The smallest address space in which `update` reads an empty record and ends normally.
  testsupport::WriteTextFile(record(), R"({"modules": {}})");
  uint64_t low = 1 << 20, high = kAddressSpace;
  while (high - low > (1 << 20)) {
    const uint64_t mid = (low + high) / 2;
    (RunLimited(mid, {"update"}).status == 0 ? high : low) = mid;
  }
  ASSERT_EQ(RunLimited(high, {"update"}).status, 0);
  // A record well within the read limit that does not fit into what is left: the allocation
  // throws deep inside the run.
  testsupport::WriteTextFile(record(),
                             R"({"modules": {}, "pad": ")" + std::string(6 << 20, 'x') + "\"}");
  RunResult r = RunLimited(high + (2 << 20), {"update"});
  EXPECT_EQ(r.status, 1) << "address space " << high << " + 2 MiB:\n" << r.err;
  EXPECT_THAT(r.err, StartsWith("✗ "));
  EXPECT_THAT(r.err, HasSubstr("out of memory"));
}

}  // namespace
