// Pieces of the install and uninstall commands that are worth testing on their own.
#pragma once

#include <string>
#include <utility>

namespace command {
class Command;
}

namespace cli {

// "plovo@1.2.0" → {"plovo", "1.2.0"}: split at the first "@"; no "@" means no version, and a
// trailing "@" asks for the latest. Nothing is trimmed; a further "@" stays in the version.
std::pair<std::string, std::string> parseModuleRef(const std::string& arg);

// Writes a note to the command's error stream when the managed bin directory is not on PATH
// (compared lexically cleaned, letter case included). Prints nothing when the bin directory
// cannot be determined.
void printPathHintOnce(const command::Command& cmd);

}  // namespace cli
