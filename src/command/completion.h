// The hidden "completion" command and the shell completion scripts it prints. The scripts
// never call the program back (any word the program does not reserve would be dispatched to
// a module): they know the built-in commands and flags, and they read the module names from
// the configuration directory themselves, with the program's own rules for finding it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command/command.h"

namespace command {

// One point in the command tree, as the scripts see it.
struct CompletionNode {
  struct Entry {
    std::string word;         // "auth", "--key", "-h"
    std::string description;  // short description or flag usage
    bool takesValue = false;  // a flag whose next word is its value
  };
  std::string path;  // words after the program name: "", "auth", "auth login"
  std::vector<Entry> commands;
  std::vector<Entry> flags;
  ArgCompletion args;  // what its positional arguments are
};

// Every visible command of the tree under `root`, root first. The "help" node offers the
// root's commands as its topics.
std::vector<CompletionNode> CompletionTree(const Command& root);

// What a script is made from.
struct ScriptInput {
  std::vector<CompletionNode> tree;
  std::string registryURL;  // the registry asked when VANTREL_REGISTRY_URL is empty
  bool descriptions = true;
};

enum class Shell { Bash, Zsh, Fish, PowerShell };
std::string CompletionScript(Shell shell, const ScriptInput& input);

// "completion" with the subcommands bash, zsh, fish and powershell; hidden from help. The
// scripts ask `registryURL` when VANTREL_REGISTRY_URL is empty.
std::unique_ptr<Command> NewCompletionCommand(const std::string& rootName,
                                              const std::string& registryURL);

}  // namespace command
