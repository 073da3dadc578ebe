#include "cli/builders.h"

namespace cli {

std::unique_ptr<Command> newListCmd() {
  auto cmd = std::make_unique<Command>("list", "List installed and available modules");
  cmd->argRule = NoArgs();
  cmd->LocalFlags().AddBool("check-updates", 0, false, "check release manifests for newer versions of installed modules");
  cmd->action = [](Command& self, const std::vector<std::string>&) -> util::Status {
    return util::Fail(notAvailable(self));
  };
  return cmd;
}

}  // namespace cli
