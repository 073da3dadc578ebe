/*
 * Defines the version command, which takes no arguments and prints one styled line from the stored
 * build strings, for example "vantrel dev (commit none, built unknown)" before NewRootCmd has
 * replaced the defaults.
 */
#include <string>

#include "cli/builders.h"
#include "cli/root.h"
#include "cli/ui.h"
#include "platform/text_output.h"

namespace cli {

std::unique_ptr<command::Command> newVersionCmd() {
  auto cmd = std::make_unique<command::Command>("version", "Print version information");
  cmd->argRule = command::NoArgs();
  cmd->action = [](command::Command& self, const std::vector<std::string>&) -> util::Status {
    const ui record = uiFor(self);
    const BuildStrings& b = buildStrings();
    std::string line = record.OutTheme.Title.Render("vantrel ");
    line += record.OutTheme.Accent.Render(b.version);
    line += record.OutTheme.Subtle.Render(" (commit " + b.commit + ", built " + b.date + ")");
    platform::WriteText(self.OutOrStdout(), line + "\n");
    return {};
  };
  return cmd;
}

}  // namespace cli
