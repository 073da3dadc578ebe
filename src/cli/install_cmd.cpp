/*
 * Implements `install`: splits the argument into a name and an optional version at the first '@',
 * refuses names that select a built-in command, and looks the name up in a freshly fetched
 * registry. It then passes the entry's manifest URL to the installer with a progress display
 * attached. On success it prints the version the installer reports and, when the bin directory is
 * not listed in PATH, a note on stderr.
 */
#include <string>

#include "cli/builders.h"
#include "cli/install_progress.h"
#include "cli/module_commands.h"
#include "cli/root.h"
#include "cli/stop_on_signal.h"
#include "cli/ui.h"
#include "config/config.h"
#include "installer/installer.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/text_output.h"
#include "registry/registry.h"
#include "util/quote.h"

namespace cli {

std::pair<std::string, std::string> parseModuleRef(const std::string& arg) {
  auto at = arg.find('@');
  if (at == std::string::npos) return {arg, ""};
  return {arg.substr(0, at), arg.substr(at + 1)};
}

// Compares each PATH entry with the bin directory after cleaning both. With no bin directory,
// nothing is printed. Empty entries, as in "a::b", are passed over.
void printPathHintOnce(const command::Command& cmd) {
  auto bin = config::BinDir();
  if (!bin) return;
  const std::string want = platform::CleanPath(*bin);
  const std::string path = platform::GetenvOr("PATH");
  size_t start = 0;
  // Using <= visits the entry after the last separator; after that entry, start becomes size + 1
  // and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find(platform::kPathListSeparator, start);
    if (end == std::string::npos) end = path.size();
    std::string_view entry(path.data() + start, end - start);
    if (!entry.empty() && platform::CleanPath(entry) == want) return;
    start = end + 1;
  }
  platform::WriteText(cmd.ErrOrStderr(),
                      "\nNote: " + *bin +
                          " is not on your PATH. Modules still run via `vantrel <module>`;\n"
                          "add it to PATH to run the module binary directly.\n");
}

namespace {

util::Status runInstall(command::Command& self, const std::vector<std::string>& args) {
  const stopOnSignal stopping(self);
  const ui record = uiFor(self);
  auto [name, version] = parseModuleRef(args.at(0));
  // A name the dispatcher would treat as its own command could never be run as a module, so it is
  // refused before any network use.
  if (!SelectsModule(name)) {
    return util::Fail("vantrel: cannot install " + util::Quote(name) + ": `vantrel " +
                      util::EscapeNonPrintable(name) +
                      "` runs vantrel's own command, never a module");
  }

  VT_TRY_ASSIGN(registry::Registry reg, registry::Fetch(self.Context()));
  // A newer schema only produces a note; the install still goes ahead.
  if (reg.IsNewerThanSupported()) {
    platform::WriteText(
        self.ErrOrStderr(),
        record.OutTheme.Subtle.Render("note: the registry schema is newer than this vantrel "
                                      "build understands — run `vantrel update self`") +
            "\n");
  }
  auto entry = reg.Modules.find(name);
  if (entry == reg.Modules.end()) {
    return util::Fail("vantrel: unknown module " + util::Quote(name) +
                      " (run `vantrel list` to see what's available)");
  }
  if (entry->second.Manifest.empty()) {
    return util::Fail("vantrel: registry entry for " + util::Quote(name) +
                      " has no manifest URL (stale registry — try again later)");
  }

  // The name is a registry key; the version comes from the manifest.
  const std::string shown = util::EscapeNonPrintable(name);
  platform::WriteText(self.OutOrStdout(),
                      record.OutTheme.Title.Render("Installing " + shown) + "\n");
  installProgressHook progress = installProgress(record);
  // On success the result holds the installed version, which is printed below; the core version is
  // passed along with the progress option.
  auto installed =
      installer::Install(self.Context(), name, entry->second.Manifest, version,
                         {progress.option, installer::WithCoreVersion(buildStrings().version)});
  // finish runs before the result is checked, so the progress display is closed on failure too.
  progress.finish();
  if (!installed) return util::Fail(std::move(installed).error());

  platform::WriteText(self.OutOrStdout(),
                      record.OutTheme.Success.Render("✓ Installed " + shown + " " +
                                                     util::EscapeNonPrintable(*installed)) +
                          " — run " +
                          record.OutTheme.Accent.Render("vantrel " + shown + " --help") + "\n");
  // The PATH note comes after the success line, and only for a successful install.
  printPathHintOnce(self);
  return {};
}

}  // namespace

std::unique_ptr<command::Command> newInstallCmd() {
  auto cmd = std::make_unique<command::Command>("install <module>[@version]",
                                                "Install a module from the registry");
  cmd->argRule = command::ExactArgs(1);
  cmd->action = runInstall;
  cmd->argCompletion.source = command::ArgCompletion::Source::RegistryModules;
  return cmd;
}

}  // namespace cli
