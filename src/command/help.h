// Help texts of the command framework and the "help" command.
#pragma once

#include <memory>
#include <string>

namespace command {

class Command;

// The usage part of the help: "Usage:", available commands, flags, global flags and the
// "Use ... --help" line.
std::string UsageText(const Command& cmd);
// The full help: the long description (or the short one), a blank line, the usage part.
std::string HelpText(const Command& cmd);

// "help [command]" for the tree whose root is called `rootName`: shows the help of the
// named command, or reports an unknown topic.
std::unique_ptr<Command> NewHelpCommand(const std::string& rootName);

}  // namespace command
