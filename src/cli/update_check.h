// The check of the update command: which installed modules have a newer release, found through
// the manifest URL in the record, falling back to the registry. Modules are checked a few at a
// time; what the check collects is in name order all the same.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "installer/installed.h"
#include "registry/registry.h"
#include "term/theme.h"
#include "util/context.h"
#include "util/error.h"

namespace cli {

// One pending update.
struct plan {
  std::string module;
  std::string manifestURL;  // the manifest URL that answered during the check
  std::string from;         // the installed version
  std::string to;           // the manifest's latest version at check time
};

// What the check collected, in the order of the names.
struct updateCheck {
  std::vector<std::string> results;   // styled lines for standard output
  std::vector<std::string> problems;  // styled lines for the error stream
  std::vector<plan> plans;
};

// "not in registry": the registry has no entry for the name, or one without a manifest URL.
// Recognised by identity; its text never reaches the user.
const util::Error& errNotInRegistry();

// The registry lookup of one update run, used by modules checked at the same time. The
// registry is fetched from the network on first need and kept after the first successful
// fetch. One fetch runs at a time: lookups that need the registry meanwhile wait for it, and
// when it fails, the next of them fetches again (each lookup that finds no registry tries
// once, as lookups one after another would).
class registryLookup {
 public:
  using Fetcher = std::function<util::Result<registry::Registry>(const util::Context&)>;
  explicit registryLookup(Fetcher fetch = registry::Fetch) : fetch_(std::move(fetch)) {}

  // The module's manifest URL, errNotInRegistry(), or the registry fetch error.
  util::Result<std::string> operator()(const util::Context& ctx, const std::string& module);

 private:
  Fetcher fetch_;
  std::mutex mu_;
  std::condition_variable fetched_;
  bool fetching_ = false;
  std::optional<registry::Registry> slot_;
};

// Checks `names` (already sorted) against the record, several modules at a time. Never
// fails: every problem becomes a line of the result.
updateCheck checkForUpdates(const util::Context& ctx, const std::vector<std::string>& names,
                            const installer::Installed& record, const term::Theme& theme,
                            registryLookup& lookup);

}  // namespace cli
