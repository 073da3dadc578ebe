#include "cli/update_check.h"

#include "cli/compare_versions.h"
#include "manifest/manifest.h"
#include "util/quote.h"

namespace cli {

const util::Error& errNotInRegistry() {
  static const util::Error err = util::Error::Sentinel("vantrel: not in registry");
  return err;
}

util::Result<std::string> registryLookup::operator()(const util::Context& ctx, const std::string& module) {
  if (!slot_) {
    VT_TRY_ASSIGN(registry::Registry reg, fetch_(ctx));
    slot_ = std::move(reg);
  }
  auto it = slot_->Modules.find(module);
  if (it == slot_->Modules.end() || it->second.Manifest.empty()) return util::Fail(errNotInRegistry());
  return it->second.Manifest;
}

updateCheck checkForUpdates(const util::Context& ctx, const std::vector<std::string>& names,
                            const installer::Installed& record, const term::Theme& theme,
                            registryLookup& lookup) {
  updateCheck check;
  // Names are typed by the user or read from the record, versions come from manifests.
  auto checkFailed = [&](const std::string& name, const util::Error& err) {
    check.problems.push_back(theme.Error.Render(util::EscapeNonPrintable(name) +
                                                ": checking for updates failed: " + err.message()));
  };

  for (const std::string& name : names) {
    const std::string shown = util::EscapeNonPrintable(name);
    auto entry = record.Modules.find(name);
    if (entry == record.Modules.end()) {
      check.results.push_back(
          shown + ": " +
          theme.Subtle.Render("not installed (use `vantrel install " + shown + "`)"));
      continue;
    }
    const installer::InstalledModule& installed = entry->second;

    std::string url = installed.Manifest;
    if (url.empty()) {
      auto found = lookup(ctx, name);
      if (!found) {
        if (util::Is(found.error(), errNotInRegistry())) {
          check.problems.push_back(theme.Error.Render(shown + ": not in registry, cannot update"));
        } else {
          checkFailed(name, found.error());
        }
        continue;
      }
      url = *found;
    }

    auto m = manifest::Fetch(ctx, url);
    if (!m) {
      // A stored URL can go stale when a module moves; the registry knows the current one.
      auto found = lookup(ctx, name);
      if (found && *found != url) {
        if (auto second = manifest::Fetch(ctx, *found)) {
          m = std::move(second);
          url = *found;
        }
      }
    }
    if (!m) {
      checkFailed(name, m.error());
      continue;
    }

    if (compareVersions(m->Latest, installed.Version) <= 0) {
      check.results.push_back(
          shown + " " +
          theme.Subtle.Render("up to date (" + util::EscapeNonPrintable(installed.Version) + ")"));
      continue;
    }
    check.plans.push_back(plan{name, url, installed.Version, m->Latest});
  }
  return check;
}

}  // namespace cli
