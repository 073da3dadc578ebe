#include <string>

#include "cli/builders.h"
#include "cli/root.h"
#include "cli/ui.h"

namespace cli {

std::unique_ptr<Command> newVersionCmd() {
  auto cmd = std::make_unique<Command>("version", "Print version information");
  cmd->argRule = NoArgs();
  cmd->action = [](Command& self, const std::vector<std::string>&) -> util::Status {
    const ui record = uiFor(self);
    const BuildStrings& b = buildStrings();
    std::string line = record.OutTheme.Title.Render("vantrel ");
    line += record.OutTheme.Accent.Render(b.version);
    line += record.OutTheme.Subtle.Render(" (commit " + b.commit + ", built " + b.date + ")");
    WriteText(self.OutOrStdout(), line + "\n");
    return {};
  };
  return cmd;
}

}  // namespace cli
