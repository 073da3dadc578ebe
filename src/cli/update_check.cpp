/*
 * Checks each named module concurrently, then turns the outcomes into lines and plans in name
 * order. checkModule writes one module's outcome into its own slot, sharing only the read-only
 * record and the registryLookup, whose mutex and condition variable let concurrent checks share
 * one registry fetch. addOutcome then runs one name after another, so output order never depends
 * on which check finishes first.
 */
#include "cli/update_check.h"

#include "cli/concurrent_checks.h"
#include "manifest/manifest.h"
#include "manifest/version.h"
#include "util/quote.h"

namespace cli {
namespace {

// What the check found out about one module, before it becomes a line.
struct moduleOutcome {
  enum class kind { notInstalled, notInRegistry, checkFailed, upToDate, newer };
  kind found = kind::notInstalled;
  std::optional<util::Error> error;  // checkFailed: why
  std::string installed;             // upToDate: the installed version
  plan update;                       // newer
};

moduleOutcome checkModule(const util::Context& ctx, const std::string& name,
                          const installer::Installed& record, registryLookup& lookup) {
  using kind = moduleOutcome::kind;
  auto entry = record.Modules.find(name);
  if (entry == record.Modules.end()) return {.found = kind::notInstalled};
  const installer::InstalledModule& installed = entry->second;

  // An empty stored URL means the registry must supply it; errNotInRegistry there is its own
  // outcome, any other lookup error is a failed check.
  std::string url = installed.Manifest;
  if (url.empty()) {
    auto found = lookup(ctx, name);
    if (!found) {
      if (util::Is(found.error(), errNotInRegistry())) return {.found = kind::notInRegistry};
      return {.found = kind::checkFailed, .error = found.error()};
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
  if (!m) return {.found = kind::checkFailed, .error = m.error()};

  // A result at or below zero means the latest release is not newer, so an installed version ahead
  // of the manifest also counts as up to date.
  if (manifest::compareVersions(m->Latest, installed.Version) <= 0) {
    return {.found = kind::upToDate, .installed = installed.Version};
  }
  return {.found = kind::newer, .update = plan{name, url, installed.Version, m->Latest}};
}

// The lines of the check: every text it prints is here. Names are typed by the user or read
// from the record, versions come from manifests: all of them are shown escaped.
void addOutcome(updateCheck& check, const std::string& name, moduleOutcome outcome,
                const term::Theme& theme) {
  using kind = moduleOutcome::kind;
  const std::string shown = util::EscapeNonPrintable(name);
  switch (outcome.found) {
    case kind::notInstalled:
      check.results.push_back(
          shown + ": " +
          theme.Subtle.Render("not installed (use `vantrel install " + shown + "`)"));
      break;
    case kind::notInRegistry:
      check.problems.push_back(theme.Error.Render(shown + ": not in registry, cannot update"));
      break;
    case kind::checkFailed:
      check.problems.push_back(
          theme.Error.Render(shown + ": checking for updates failed: " + outcome.error->message()));
      break;
    case kind::upToDate:
      check.results.push_back(
          shown + " " +
          theme.Subtle.Render("up to date (" + util::EscapeNonPrintable(outcome.installed) + ")"));
      break;
    case kind::newer:
      check.plans.push_back(std::move(outcome.update));
      break;
  }
}

}  // namespace

const util::Error& errNotInRegistry() {
  static const util::Error err = util::Error::Sentinel("vantrel: not in registry");
  return err;
}

util::Result<std::string> registryLookup::operator()(const util::Context& ctx,
                                                     const std::string& module) {
  std::unique_lock lock(mu_);
  // After this wait, a concurrent fetch has finished, so its stored registry is used instead of
  // fetching again.
  fetched_.wait(lock, [&] { return !fetching_; });
  if (!slot_) {
    fetching_ = true;
    // The mutex is released for the network fetch; fetching_ keeps other callers waiting on the
    // condition variable meanwhile.
    lock.unlock();
    auto reg = fetch_(ctx);
    lock.lock();
    fetching_ = false;
    fetched_.notify_all();
    // A failed fetch leaves slot_ empty, so the next waiting caller wakes, finds no registry and
    // fetches again.
    if (!reg) return util::Fail(std::move(reg).error());
    slot_ = std::move(*reg);
  }
  auto it = slot_->Modules.find(module);
  if (it == slot_->Modules.end() || it->second.Manifest.empty())
    return util::Fail(errNotInRegistry());
  return it->second.Manifest;
}

updateCheck checkForUpdates(const util::Context& ctx, const std::vector<std::string>& names,
                            const installer::Installed& record, const term::Theme& theme,
                            registryLookup& lookup) {
  std::vector<moduleOutcome> outcomes(names.size());
  // Each task writes only outcomes[i], which is why the vector is sized up front and never resized
  // while checks run.
  forEachConcurrently(names.size(), kModulesCheckedAtOnce,
                      [&](size_t i) { outcomes[i] = checkModule(ctx, names[i], record, lookup); });
  updateCheck check;
  for (size_t i = 0; i < names.size(); ++i)
    addOutcome(check, names[i], std::move(outcomes[i]), theme);
  return check;
}

}  // namespace cli
