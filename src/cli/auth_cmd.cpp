#include "cli/builders.h"

namespace cli {

std::unique_ptr<command::Command> newAuthCmd() {
  // A group without an action: running it shows its help.
  auto cmd =
      std::make_unique<command::Command>("auth", "Sign in to Vantrel and manage the local session");
  cmd->AddCommand(newAuthLoginCmd());
  cmd->AddCommand(newAuthLogoutCmd());
  cmd->AddCommand(newAuthStatusCmd());
  return cmd;
}

}  // namespace cli
