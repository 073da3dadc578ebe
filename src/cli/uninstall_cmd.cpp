/*
 * Defines the uninstall command: exactly one module name, removed through the installer, followed
 * by a styled line on standard output saying whether anything was removed.
 */
#include "cli/builders.h"
#include "cli/ui.h"
#include "installer/installer.h"
#include "platform/text_output.h"
#include "util/quote.h"

namespace cli {

std::unique_ptr<command::Command> newUninstallCmd() {
  auto cmd = std::make_unique<command::Command>("uninstall <module>", "Remove an installed module");
  cmd->argRule = command::ExactArgs(1);
  cmd->argCompletion.source = command::ArgCompletion::Source::InstalledModules;
  cmd->action = [](command::Command& self, const std::vector<std::string>& args) -> util::Status {
    const ui record = uiFor(self);
    // The argument is the name as it is: an "@" is part of it here.
    const std::string& name = args.at(0);
    // An installer error returns at once and prints nothing here; a false result means there was
    // nothing to remove, and the command still succeeds.
    VT_TRY_ASSIGN(bool removed, installer::Uninstall(name));
    const std::string shown = util::EscapeNonPrintable(name);
    if (removed) {
      platform::WriteText(self.OutOrStdout(),
                          record.OutTheme.Success.Render("✓ Uninstalled " + shown) + "\n");
    } else {
      platform::WriteText(self.OutOrStdout(),
                          record.OutTheme.Subtle.Render(shown + " is not installed.") + "\n");
    }
    return {};
  };
  return cmd;
}

}  // namespace cli
