// What the fault-injection and concurrency tests share: a scratch home (e2e_home.h), the
// local service with a module site and the sign-in routes, runs of the built vantrel in plain mode
// (finished, or in the background to be killed), and a look at what a run left in those
// directories.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "binary_runner.h"
#include "e2e_home.h"
#include "fault_process.h"
#include "local_service.h"
#include "module_site.h"
#include "signin_routes.h"
#include "target.h"
#include "temp_dir.h"

namespace faulttest {

namespace fs = std::filesystem;

// Status of a child that SIGKILL ended.
constexpr int kKilled = 128 + 9;

// A run that hangs fails the test instead of the whole suite's time limit.
constexpr std::chrono::seconds kRunBound{60};

// The seed of the random delays: $VANTREL_FAULT_SEED, or a fixed one so that a run can be
// repeated; tests print it with every failure.
inline uint64_t FaultSeed() {
  const char* text = std::getenv("VANTREL_FAULT_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 20261215;
}

// $VANTREL_FAULT_ITERATIONS when set (for long soak runs by hand), else `fallback`.
inline int FaultIterations(int fallback) {
  const char* text = std::getenv("VANTREL_FAULT_ITERATIONS");
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The fixture module program with `padding` bytes after its end: still the same program (the
// loader ignores them), but a distinct and larger file. Random padding does not compress, so
// archives stay as large as the executable and downloads and copies take long enough to be
// hit by a kill.
inline std::string PaddedModule(size_t padding, uint64_t seed) {
  std::string bytes = testsupport::ReadTextFile(testsupport::FixtureModule());
  std::mt19937_64 random(seed);
  bytes.reserve(bytes.size() + padding);
  for (size_t i = 0; i < padding; ++i) bytes.push_back(static_cast<char>(random() & 0xff));
  return bytes;
}

inline bool IsFile(const std::string& path) { return fs::is_regular_file(path); }

class FaultFixture : public ::testing::Test {
 protected:
  FaultFixture() : site_(service_), signin_(service_) {}

  void SetUp() override {
    VT_SKIP_ON_TARGET("SIGKILL at a step, setrlimit, LD_PRELOAD and mounts act on a host process");
  }

  std::string config() const { return home_.config(); }
  std::string bin() const { return home_.bin(); }
  std::string record() const { return home_.installedRecord(); }
  std::string cache() const { return home_.cache(); }
  std::string auth() const { return home_.authFile(); }
  std::string exe(const std::string& module) const { return home_.exe(module); }

  // The scratch home's standard environment with the local service, no PATH entry of the
  // home's own, and no module record unless `env` names one.
  testsupport::RunOptions Options(std::vector<std::string> args,
                                  std::map<std::string, std::string> env = {},
                                  std::string input = "") const {
    for (auto [name, value] :
         std::map<std::string, std::string>{{"VANTREL_REGISTRY_URL", site_.RegistryURL()},
                                            {"VANTREL_WEB_URL", service_.url()},
                                            {"VANTREL_API_URL", service_.url()},
                                            {"PATH", "/usr/bin:/bin"},
                                            {"TZ", "UTC"}}) {
      env.try_emplace(name, value);
    }
    testsupport::RunOptions options = home_.Options(std::move(args), env);
    for (const char* name : {"VANTREL_FIXTURE_RECORD", "LD_PRELOAD"}) {
      if (env.contains(name)) continue;
      options.env.erase(name);
      options.unset.push_back(name);
    }
    options.stdin_data = std::move(input);
    return options;
  }

  // Starts vantrel (or `program`) in the background.
  std::unique_ptr<testsupport::ChildProcess> Start(
      std::vector<std::string> args, const std::map<std::string, std::string>& env = {},
      std::string input = "", testsupport::ChildLimits limits = {},
      const std::string& program = "") const {
    return std::make_unique<testsupport::ChildProcess>(
        program.empty() ? testsupport::VantrelBin() : program,
        Options(std::move(args), env, std::move(input)), limits);
  }

  // Runs to the end (bounded).
  testsupport::RunResult Run(std::vector<std::string> args,
                             const std::map<std::string, std::string>& env = {},
                             std::string input = "", testsupport::ChildLimits limits = {},
                             const std::string& program = "") const {
    auto child = Start(std::move(args), env, std::move(input), limits, program);
    testsupport::RunResult r = child->Wait(kRunBound);
    EXPECT_FALSE(r.timed_out) << "a run did not end within " << kRunBound.count() << " s";
    return r;
  }

  // Temporary files that a killed run may leave, by pattern, relative to the home directory's
  // configuration directory or to TMPDIR. The temporary files of the atomic writes are ignored
  // by later runs (unique names); the staged executable and the working directory are removed
  // by the next install, update or uninstall.
  static const std::vector<std::pair<std::string, std::regex>>& LeftoverKinds() {
    static const std::vector<std::pair<std::string, std::regex>> kinds = {
        {"credential temp", std::regex(R"(\.auth-[^/]+\.json\.tmp)")},
        {"installed.json temp", std::regex(R"(\.installed\.json\.[^/]+\.tmp)")},
        {"registry cache temp", std::regex(R"(\.registry-cache\.json\.[^/]+\.tmp)")},
        {"registry cache record temp", std::regex(R"(\.registry-cache\.source\.[^/]+\.tmp)")},
        {"staged executable", std::regex(R"(bin/\.vantrel-[a-z]+\.exe\.[0-9]+\.tmp)")},
        {"install working dir", std::regex(R"(TMPDIR/vantrel-install-[^/]+(/.*)?)")},
    };
    return kinds;
  }

  // The lock files beside the state files and executables ("." + name + ".lock"): made once,
  // kept for good.
  static bool IsLockFile(const std::string& name) {
    static const std::regex lock(R"((bin/)?\.[^/]+\.lock)");
    return std::regex_match(name, lock);
  }

  // Every file and directory under the configuration directory and TMPDIR that is neither a
  // state file, the bin directory, an executable of one of `modules`, nor a known leftover.
  std::vector<std::string> UnexpectedFiles(const std::vector<std::string>& modules) const {
    std::vector<std::string> unexpected;
    for (const auto& [name, kind] : Inventory()) {
      if (!kind.empty()) continue;
      bool state = name == "auth.json" || name == "installed.json" ||
                   name == "registry-cache.json" || name == "registry-cache.source" ||
                   name == "bin" || IsLockFile(name);
      for (const auto& m : modules) state = state || name == "bin/vantrel-" + m + ".exe";
      if (!state) unexpected.push_back(name);
    }
    return unexpected;
  }

  // How many leftovers of each kind lie in the two directories now.
  std::map<std::string, int> Leftovers() const {
    std::map<std::string, int> counts;
    for (const auto& [name, kind] : Inventory()) {
      // Count a working directory once, not each file inside it.
      if (!kind.empty() &&
          (kind != "install working dir" || name.find('/', 7) == std::string::npos)) {
        ++counts[kind];
      }
    }
    return counts;
  }

  // The leftovers' names, one per line, for failure messages.
  std::string LeftoverNames() const {
    std::string names;
    for (const auto& [name, kind] : Inventory()) {
      if (!kind.empty()) names += "\n  " + name;
    }
    return names;
  }

  // The JSON document in `path`; a failure when it does not parse.
  static nlohmann::json ParseFile(const std::string& path) {
    auto doc = nlohmann::json::parse(testsupport::ReadTextFile(path), nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << path << " is not complete JSON:\n"
                                     << testsupport::ReadTextFile(path);
    return doc;
  }

  static void WriteExecutable(const std::string& path, const std::string& bytes) {
    // A new file under the name (never rewritten in place: a test may still hold the old one).
    testsupport::WriteTextFile(path + ".write", bytes);
    fs::permissions(path + ".write", fs::perms(0755));
    fs::rename(path + ".write", path);
  }

  testsupport::E2EHome home_;
  testsupport::LocalService service_;
  testsupport::ModuleSite site_;
  testsupport::SigninRoutes signin_;

 private:
  // Relative names ("bin/x", "TMPDIR/y") of everything under the two directories, each with
  // the leftover kind it matches ("" for none).
  std::vector<std::pair<std::string, std::string>> Inventory() const {
    std::vector<std::pair<std::string, std::string>> names;
    auto walk = [&](const std::string& root, const std::string& prefix) {
      std::error_code ec;
      if (!fs::exists(root, ec)) return;
      for (auto it = fs::recursive_directory_iterator(root, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = prefix + fs::relative(it->path(), root).generic_string();
        std::string kind;
        for (const auto& [k, pattern] : LeftoverKinds()) {
          if (std::regex_match(name, pattern)) kind = k;
        }
        names.emplace_back(name, kind);
      }
    };
    walk(config(), "");
    walk(home_.tmp(), "TMPDIR/");
    return names;
  }
};

}  // namespace faulttest
