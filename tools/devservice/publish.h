// Puts a release directory on the service: every module release through the tests' module
// site, and the core's releases as the registry's core manifest.
#pragma once

#include <string>
#include <vector>

#include "release_dir.h"
#include "support/module_site.h"
#include "util/error.h"

namespace devservice {

// Adds every release to `site` (oldest first, so the newest is the latest). Core releases are
// published as the manifest of the core, named by the registry's "core" entry.
util::Status Publish(testsupport::ModuleSite& site, const ReleaseSet& releases);

// One line per module and for the core: "hello 1.0.0 (zip), 1.1.0 (tar.gz)".
std::vector<std::string> Describe(const ReleaseSet& releases);

}  // namespace devservice
