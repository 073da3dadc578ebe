// What the list and update end-to-end tests share: a scratch home (support/e2e_home.h), the
// local service with a module site as the registry, and runs of the built vantrel.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/e2e_home.h"
#include "support/local_service.h"
#include "support/module_site.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"

namespace e2emodules {

using RecordEntry = testsupport::InstalledEntry;

class ModulesE2E : public ::testing::Test {
 protected:
  ModulesE2E() : site_(service_) {}

  std::string config() const { return home_.config(); }
  std::string bin() const { return home_.bin(); }
  std::string record() const { return home_.installedRecord(); }
  std::string cache() const { return home_.cache(); }
  std::string exe(const std::string& module) const { return home_.exe(module); }

  void WriteRecord(const std::vector<RecordEntry>& entries) const { home_.WriteInstalled(entries); }

  testsupport::RunResult Run(std::vector<std::string> args,
                             std::map<std::string, std::string> env = {}) const {
    env.try_emplace("VANTREL_REGISTRY_URL", site_.RegistryURL());
    return home_.Run(std::move(args), env);
  }

  testsupport::PtyResult RunInPty(std::vector<std::string> args) const {
    return home_.RunInPty(std::move(args), {{"VANTREL_REGISTRY_URL", site_.RegistryURL()}});
  }

  // A URL on 127.0.0.1 where nothing listens.
  static std::string UnreachableURL() {
    testsupport::LocalService gone;
    return gone.url();
  }

  testsupport::E2EHome home_;  // its pathDir() is where "external" module executables go
  testsupport::LocalService service_;
  testsupport::ModuleSite site_;
};

}  // namespace e2emodules
