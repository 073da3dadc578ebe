// What a start costs in libraries: the dispatch road (a valid session, no renewal) and
// `vantrel version` load no shared library or DLL that the least launcher does not load
// (bench/minimal_launcher*.c: start a program, wait for it). Each library loaded is mapped,
// relocated and initialised at every start; on Windows, user32 and gdi32 (which shell32,
// ws2_32 and advapi32 bring along) also make the process a GUI-capable one.
//
// The loads are recorded by the loader itself: WINEDEBUG=+pid,+loaddll under Wine, LD_DEBUG=libs
// on the host. Both also trace the started module, so only the started process's loads count.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunOptions;
using testsupport::RunResult;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The base names, in lower case, of the libraries that the process started from `program`
// loaded, according to `trace`; the executable itself left out. Under Wine that process is
// the one that loaded `program` (a starting Wine server may trace its own services into the
// same stream); on the host, the first process traced.
std::set<std::string> LoadedBy(const std::string& program, const std::string& trace) {
  // Wine: `0124:0128:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\kernel32.dll" at
  // ...` glibc: `     4711:\tcalling init: /lib/x86_64-linux-gnu/libc.so.6`
  static const std::regex wine(R"re(^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]*)")re");
  static const std::regex glibc(R"re(^\s*(\d+):\s+calling init: (\S+))re");
  const std::string exe = Lower(fs::path(program).filename().string());
  std::set<std::string> loaded;
  std::string pid;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    const bool underWine = std::regex_search(line, m, wine);
    if (!underWine && !std::regex_search(line, m, glibc)) continue;
    const std::string path = m[2];
    const std::string name = Lower(path.substr(path.find_last_of("\\/") + 1));
    if (pid.empty() && (!underWine || name == exe)) pid = m[1];
    if (m[1] != pid || name.ends_with(".exe")) continue;
    loaded.insert(name);
  }
  return loaded;
}

std::string List(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
  return out + " (" + std::to_string(names.size()) + ")";
}

class LoadedLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.file("home"));
    fs::create_directories(binDir_);
    fs::copy_file(testsupport::FixtureModule(), module_);
    fs::permissions(module_, fs::perms(0755));
    // A session valid for decades: the dispatch road reads it and makes no request.
    testsupport::WriteTextFile(tmp_.file("config/vantrel/auth.json"), R"({
  "token_type": "Bearer",
  "access_token": "at-valid",
  "refresh_token": "rt-valid",
  "access_expires_at": "2099-01-01T00:00:00Z",
  "refresh_expires_at": "2099-01-01T00:00:00Z",
  "scope": "",
  "profile": {"id": "u1", "email": "ada@example.test", "name": "Ada"},
  "obtained_at": "2026-01-01T00:00:00Z"
})");
  }

  // Runs `program` with the loader's trace switched on; the set of what it loaded.
  std::set<std::string> Loads(const std::string& program, std::vector<std::string> args) const {
    RunOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", tmp_.file("home")},
                   {"XDG_CONFIG_HOME", tmp_.file("config")},
                   // Nothing listens here: a renewal could not reach the network.
                   {"VANTREL_API_URL", "http://127.0.0.1:9"}};
    if (testsupport::OnWindowsTarget()) {
      options.env["WINEDEBUG"] = "+pid,+loaddll";
    } else {
      options.env["LD_DEBUG"] = "libs";
    }
    options.unset = {"VANTREL_TOKEN", "VANTREL_AUTH_FILE", "LD_PRELOAD", "VANTREL_FIXTURE_RECORD"};
    RunResult result = testsupport::RunProgram(program, options);
    EXPECT_EQ(result.status, 0) << program << " failed:\n" << result.err;
    std::set<std::string> loaded = LoadedBy(program, result.err);
    EXPECT_FALSE(loaded.empty()) << "no loads traced for " << program << ":\n" << result.err;
    return loaded;
  }

  testsupport::TempDir tmp_;
  std::string binDir_ = tmp_.file("config/vantrel/bin");
  std::string module_ = binDir_ + "/vantrel-bench.exe";
};

TEST_F(LoadedLibraries, DispatchAndVersionLoadNothingTheMinimalLauncherDoesNot) {
  const auto launcher =
      Loads(testsupport::MinimalLauncher(), {testsupport::TargetPath(module_), "arg"});
  const auto dispatch = Loads(testsupport::VantrelBin(), {"bench", "arg"});
  const auto version = Loads(testsupport::VantrelBin(), {"version"});
  // The build under test may be a sanitizer build, which loads its runtime at every start.
  for (const auto& name : version) {
    if (name.starts_with("libasan") || name.starts_with("libubsan")) {
      GTEST_SKIP() << "a sanitizer build loads its runtime";
    }
  }

  auto beyond = [&](const std::set<std::string>& loaded) {
    std::set<std::string> extra;
    for (const auto& name : loaded) {
      if (!launcher.contains(name)) extra.insert(name);
    }
    return extra;
  };
  const std::string lists = "\n  minimal launcher: " + List(launcher) +
                            "\n  vantrel bench arg: " + List(dispatch) +
                            "\n  vantrel version: " + List(version);
  EXPECT_TRUE(beyond(dispatch).empty())
      << "the dispatch road loads " << List(beyond(dispatch)) << lists;
  EXPECT_TRUE(beyond(version).empty())
      << "`vantrel version` loads " << List(beyond(version)) << lists;
}

}  // namespace
