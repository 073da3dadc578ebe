// Builders of the commands that NewRootCmd adds to the root, each in its own file.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cli {

std::unique_ptr<Command> newAuthCmd();
std::unique_ptr<Command> newAuthLoginCmd();
std::unique_ptr<Command> newAuthLogoutCmd();
std::unique_ptr<Command> newAuthStatusCmd();
std::unique_ptr<Command> newInstallCmd();
std::unique_ptr<Command> newUninstallCmd();
std::unique_ptr<Command> newUpdateCmd();
std::unique_ptr<Command> newListCmd();
std::unique_ptr<Command> newVersionCmd();

// The error of a command whose action is not part of this build.
util::Error notAvailable(const Command& cmd);

}  // namespace cli
