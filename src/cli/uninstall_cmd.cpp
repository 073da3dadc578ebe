#include "cli/builders.h"
#include "cli/ui.h"
#include "installer/installer.h"
#include "util/quote.h"

namespace cli {

std::unique_ptr<Command> newUninstallCmd() {
  auto cmd = std::make_unique<Command>("uninstall <module>", "Remove an installed module");
  cmd->argRule = ExactArgs(1);
  cmd->argCompletion.source = ArgCompletion::Source::InstalledModules;
  cmd->action = [](Command& self, const std::vector<std::string>& args) -> util::Status {
    const ui record = uiFor(self);
    // The argument is the name as it is: an "@" is part of it here.
    const std::string& name = args.at(0);
    VT_TRY_ASSIGN(bool removed, installer::Uninstall(name));
    const std::string shown = util::EscapeNonPrintable(name);
    if (removed) {
      WriteText(self.OutOrStdout(),
                record.OutTheme.Success.Render("✓ Uninstalled " + shown) + "\n");
    } else {
      WriteText(self.OutOrStdout(),
                record.OutTheme.Subtle.Render(shown + " is not installed.") + "\n");
    }
    return {};
  };
  return cmd;
}

}  // namespace cli
