// What the list and update end-to-end tests share: a fresh home with its configuration
// directory, the local service with a module site, an installed-modules record written
// directly, and runs of the built vantrel in plain mode (its output is a pipe).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/local_service.h"
#include "support/module_site.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"

namespace e2emodules {

// One entry of installed.json.
struct RecordEntry {
  std::string name;
  std::string version;
  std::string manifest;  // empty: left out
};

class ModulesE2E : public ::testing::Test {
 protected:
  ModulesE2E() : site_(service_) {}

  std::string config() const { return home_.file("config/vantrel"); }
  std::string bin() const { return config() + "/bin"; }
  std::string record() const { return config() + "/installed.json"; }
  std::string cache() const { return config() + "/registry-cache.json"; }
  std::string exe(const std::string& module) const { return bin() + "/vantrel-" + module + ".exe"; }

  void WriteRecord(const std::vector<RecordEntry>& entries) const {
    std::string text = "{\n  \"modules\": {";
    for (size_t i = 0; i < entries.size(); ++i) {
      const RecordEntry& e = entries[i];
      text += i == 0 ? "\n" : ",\n";
      text += "    \"" + e.name + "\": {\n      \"version\": \"" + e.version + "\",\n";
      if (!e.manifest.empty()) text += "      \"manifest\": \"" + e.manifest + "\",\n";
      text += "      \"installed_at\": \"2026-01-01T00:00:00Z\"\n    }";
    }
    text += entries.empty() ? "}\n}" : "\n  }\n}";
    testsupport::WriteTextFile(record(), text);
  }

  std::map<std::string, std::string> Env() const {
    return {{"HOME", home_.path()},
            {"XDG_CONFIG_HOME", home_.file("config")},
            {"TMPDIR", tmp_.path()},
            {"VANTREL_REGISTRY_URL", site_.RegistryURL()},
            {"PATH", pathDir_.path() + ":/usr/bin:/bin"}};
  }

  testsupport::RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    testsupport::RunOptions options;
    options.args = std::move(args);
    options.env = Env();
    for (auto& [name, value] : env) options.env[name] = value;
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN", "VANTREL_AUTH_FILE", "VANTREL_WEB_URL"};
    return testsupport::RunVantrel(options);
  }

  testsupport::PtyResult RunInPty(std::vector<std::string> args) const {
    testsupport::PtyOptions options;
    options.args = std::move(args);
    options.env = Env();
    options.env["TERM"] = "xterm-256color";
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "COLORTERM", "VANTREL_TOKEN", "VANTREL_AUTH_FILE"};
    return testsupport::RunVantrelInPty(options);
  }

  // A URL on 127.0.0.1 where nothing listens.
  static std::string UnreachableURL() {
    testsupport::LocalService gone;
    return gone.url();
  }

  testsupport::TempDir home_;
  testsupport::TempDir tmp_;
  testsupport::TempDir pathDir_;  // first on PATH: where "external" module executables go
  testsupport::LocalService service_;
  testsupport::ModuleSite site_;
};

}  // namespace e2emodules
