// The hidden "completion" command and the shell completion scripts it prints. The scripts
// are static: they know the built-in commands and flags and never call the program back
// (any word the program does not reserve would be dispatched to a module).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cli {

class Command;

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
};

// Every visible command of the tree under `root`, root first. The "help" node offers the
// root's commands as its topics.
std::vector<CompletionNode> CompletionTree(const Command& root);

enum class Shell { Bash, Zsh, Fish, PowerShell };
std::string CompletionScript(Shell shell, const std::string& program, const std::vector<CompletionNode>& tree,
                             bool descriptions);

// "completion" with the subcommands bash, zsh, fish and powershell; hidden from help.
std::unique_ptr<Command> NewCompletionCommand(const std::string& rootName);

}  // namespace cli
