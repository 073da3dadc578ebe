// The program's command tree: the root command "vantrel" with its persistent --plain flag,
// the pre-run hook that builds the output record, and the built-in commands.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "command/command.h"

namespace cli {

// The eight words that select the command tree instead of a module dispatch. Membership is
// an exact, case-sensitive comparison of the whole argument.
inline constexpr std::array<std::string_view, 8> ReservedNames = {
    "auth", "install", "uninstall", "update", "list", "version", "help", "completion"};

inline bool IsReservedName(std::string_view word) {
  return std::find(ReservedNames.begin(), ReservedNames.end(), word) != ReservedNames.end();
}

// Whether `vantrel <word> ...` dispatches a module named `word`: a first argument that begins
// with "-" or is a reserved word selects the command tree instead.
inline bool SelectsModule(std::string_view word) {
  return !word.starts_with('-') && !IsReservedName(word);
}

// The tree's copies of the build-time strings: "dev", "none" and "unknown" until NewRootCmd
// replaces them. `version` is also the core version that install and update check against.
struct BuildStrings {
  std::string version = "dev";
  std::string commit = "none";
  std::string date = "unknown";
};
const BuildStrings& buildStrings();

// The whole tree. Run it with Execute(arguments after the program name).
std::unique_ptr<command::Command> NewRootCmd(const std::string& version, const std::string& commit,
                                             const std::string& date);

}  // namespace cli
