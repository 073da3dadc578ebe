// Where the core program's own release manifest lives.
#pragma once

#include <string>

#include "util/context.h"

namespace cli {

// The registry's core manifest URL, fetched from the network (which also refreshes the
// registry cache). When the fetch fails or the registry names none, the web front end's
// built-in origin followed by "/core.json" (VANTREL_WEB_URL does not change it). Never fails.
std::string coreManifestURL(const util::Context& ctx);

}  // namespace cli
