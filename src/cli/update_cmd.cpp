#include "cli/builders.h"

namespace cli {

std::unique_ptr<Command> newUpdateCmd() {
  // No argument rule: any number of module names, or "self".
  auto cmd = std::make_unique<Command>("update [module...|self]",
                                       "Update installed modules, or the core itself with `update self`");
  cmd->action = [](Command& self, const std::vector<std::string>&) -> util::Status {
    return util::Fail(notAvailable(self));
  };
  return cmd;
}

}  // namespace cli
