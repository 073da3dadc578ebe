#include <algorithm>
#include <string>
#include <vector>

#include "cli/builders.h"
#include "cli/core_manifest.h"
#include "cli/install_progress.h"
#include "cli/root.h"
#include "cli/stop_on_signal.h"
#include "cli/ui.h"
#include "cli/update_check.h"
#include "installer/installer.h"
#include "installer/self_update.h"
#include "platform/text_output.h"
#include "term/spinner.h"
#include "util/quote.h"

namespace cli {
namespace {

// Always installs the latest core release, even when it is the version running now.
util::Status runSelfUpdate(command::Command& self, const ui& record) {
  platform::WriteText(self.OutOrStdout(), record.OutTheme.Title.Render("Updating vantrel") + "\n");
  installProgressHook progress = installProgress(record);
  const std::string url = coreManifestURL(self.Context());
  auto updated = installer::SelfUpdate(self.Context(), url, "", {progress.option});
  progress.finish();
  if (!updated) return util::Fail(std::move(updated).error());
  platform::WriteText(
      self.OutOrStdout(),
      record.OutTheme.Success.Render("✓ vantrel updated to " + util::EscapeNonPrintable(*updated)) +
          "\n");
  return {};
}

// "N things" with the noun in the plural where N is not one.
std::string counted(size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The command's result after every line is printed: a failure when some installed module could
// not be checked or its update failed, so that a script or a scheduled job sees it. Names that
// are not installed are no failure.
util::Status updateResult(size_t unchecked, size_t failed) {
  std::string summary;
  if (unchecked > 0) summary = counted(unchecked, "module") + " could not be checked";
  if (failed > 0)
    summary += (summary.empty() ? "" : " and ") + counted(failed, "update") + " failed";
  if (summary.empty()) return {};
  return util::Fail("vantrel: " + summary);
}

util::Status runUpdate(command::Command& self, const std::vector<std::string>& args) {
  const stopOnSignal stopping(self);
  const ui record = uiFor(self);
  const term::Theme& theme = record.OutTheme;
  // "self" with other words is a module name like any other.
  if (args.size() == 1 && args[0] == "self") return runSelfUpdate(self, record);

  VT_TRY_ASSIGN(installer::Installed installed, installer::LoadInstalled());
  std::vector<std::string> names = args;
  if (names.empty()) {
    for (const auto& [name, entry] : installed.Modules) names.push_back(name);
  }
  if (names.empty()) {
    platform::WriteText(self.OutOrStdout(), theme.Subtle.Render("No modules installed.") + "\n");
    return {};
  }
  std::sort(names.begin(), names.end());
  // A name given twice is checked and updated once.
  names.erase(std::unique(names.begin(), names.end()), names.end());

  updateCheck check;
  registryLookup lookup;
  auto spun = term::RunWithSpinner(record.Out, self.Context(), "Checking for updates",
                                   [&](const util::Context& ctx) -> util::Status {
                                     check = checkForUpdates(ctx, names, installed, theme, lookup);
                                     return {};
                                   });
  for (const auto& line : check.results) platform::WriteText(self.OutOrStdout(), line + "\n");
  for (const auto& line : check.problems) platform::WriteText(self.ErrOrStderr(), line + "\n");
  if (!spun) return spun;
  // Every module that could not be checked has one problem line.
  const size_t unchecked = check.problems.size();
  if (check.plans.empty()) return updateResult(unchecked, 0);

  installProgressHook progress = installProgress(record);
  std::vector<bool> succeeded;
  for (const plan& p : check.plans) {
    // A stopped run tries no further module.
    if (self.Context().Done()) break;
    // A failure is shown by the progress display and does not stop the others.
    auto done =
        installer::Install(self.Context(), p.module, p.manifestURL, "",
                           {progress.option, installer::WithCoreVersion(buildStrings().version)});
    succeeded.push_back(done.has_value());
  }
  progress.finish();

  size_t failed = 0;
  for (size_t i = 0; i < succeeded.size(); ++i) {
    const plan& p = check.plans[i];
    const std::string module = util::EscapeNonPrintable(p.module);
    if (succeeded[i]) {
      platform::WriteText(
          self.OutOrStdout(),
          theme.Success.Render("✓ " + module + " " + util::EscapeNonPrintable(p.from) + " -> " +
                               util::EscapeNonPrintable(p.to)) +
              "\n");
    } else {
      platform::WriteText(self.ErrOrStderr(),
                          theme.Error.Render("✗ " + module + ": update failed") + "\n");
      ++failed;
    }
  }
  return updateResult(unchecked, failed);
}

}  // namespace

std::unique_ptr<command::Command> newUpdateCmd() {
  // No argument rule: any number of module names, or "self".
  auto cmd = std::make_unique<command::Command>(
      "update [module...|self]", "Update installed modules, or the core itself with `update self`");
  cmd->action = runUpdate;
  cmd->argCompletion = {
      command::ArgCompletion::Source::InstalledModules, {{"self", "update vantrel itself"}}, true};
  return cmd;
}

}  // namespace cli
