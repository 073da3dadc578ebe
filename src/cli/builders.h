// Builders of the commands that NewRootCmd adds to the root, each in its own file.
#pragma once

#include <memory>

#include "command/command.h"

namespace cli {

std::unique_ptr<command::Command> newAuthCmd();
std::unique_ptr<command::Command> newAuthLoginCmd();
std::unique_ptr<command::Command> newAuthLogoutCmd();
std::unique_ptr<command::Command> newAuthStatusCmd();
std::unique_ptr<command::Command> newInstallCmd();
std::unique_ptr<command::Command> newUninstallCmd();
std::unique_ptr<command::Command> newUpdateCmd();
std::unique_ptr<command::Command> newListCmd();
std::unique_ptr<command::Command> newVersionCmd();

}  // namespace cli
