/*
 * Builds flat CompletionNode records from the command tree and attaches a hidden "completion"
 * command whose four shell subcommands print a script made from them. collect walks the tree
 * depth-first, each parent before its children, and gives each visible command its space-joined
 * path, its sorted subcommands and its sorted flags. When a shell subcommand runs, it rebuilds
 * that list from its own root and hands it to CompletionScript with the registry URL and the
 * description setting.
 */
#include "command/completion.h"

#include <algorithm>

#include "command/command.h"
#include "platform/text_output.h"

namespace command {
namespace {

// Keeps the non-hidden children and sorts them by byte order of name, so "Zed" comes before
// "auth". takesValue is false for every command entry.
std::vector<CompletionNode::Entry> visibleCommands(const Command& cmd) {
  std::vector<CompletionNode::Entry> out;
  for (const auto& child : cmd.Commands()) {
    if (!child->hidden) out.push_back({child->Name(), child->shortDesc, false});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
  return out;
}

// Sorts by long name. Each flag gives a "--name" entry, and when its shorthand is not 0, a
// one-dash entry right after it with the same usage: "key" with shorthand 'k' yields "--key" then
// "-k".
std::vector<CompletionNode::Entry> flagEntries(const Command& cmd) {
  std::vector<const Flag*> flags;
  for (const Flag* f : cmd.AllFlags()) flags.push_back(f);
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<CompletionNode::Entry> out;
  for (const Flag* f : flags) {
    // Only string flags take the next word, which the scripts then skip instead of matching it as
    // a command.
    const bool value = f->kind == FlagKind::String;
    out.push_back({"--" + f->name, f->usage, value});
    if (f->shorthand != 0) out.push_back({std::string("-") + f->shorthand, f->usage, value});
  }
  return out;
}

void collect(const Command& cmd, const std::string& path, std::vector<CompletionNode>& out) {
  CompletionNode node{path, visibleCommands(cmd), flagEntries(cmd), cmd.argCompletion};
  // A "help" directly under the root (its grandparent is null) gets the root's visible commands,
  // except itself, appended after its own entries without a new sort.
  if (cmd.Name() == "help" && cmd.Parent() != nullptr && cmd.Parent()->Parent() == nullptr) {
    for (const auto& entry : visibleCommands(*cmd.Parent())) {
      if (entry.word != "help") node.commands.push_back(entry);
    }
  }
  out.push_back(std::move(node));
  // Hidden children are skipped together with their whole subtree. A root child's path is its bare
  // name and deeper paths add a space, as in "auth", then "auth login".
  for (const auto& child : cmd.Commands()) {
    if (child->hidden) continue;
    collect(*child, path.empty() ? child->Name() : path + " " + child->Name(), out);
  }
}

std::unique_ptr<Command> newShellCmd(const std::string& rootName, const std::string& registryURL,
                                     const std::string& name, Shell shell) {
  auto cmd = std::make_unique<Command>(name, "Generate the autocompletion script for " + name);
  std::string load = "source <(" + rootName + " completion " + name + ")";
  if (shell == Shell::Fish) load = rootName + " completion fish | source";
  if (shell == Shell::PowerShell)
    load = rootName + " completion powershell | Out-String | Invoke-Expression";
  cmd->longDesc =
      "Generate the autocompletion script for " + rootName + " for the " + name +
      " shell.\nThe script completes the built-in commands and their flags, the installed\n"
      "modules, and the registry's modules after \"install\" (from the cached registry).\n\n"
      "To load completions in your current shell session:\n\n\t" +
      load + "\n";
  cmd->argRule = NoArgs();
  cmd->LocalFlags().AddBool("no-descriptions", 0, false, "disable completion descriptions");
  cmd->action = [shell, registryURL](Command& self,
                                     const std::vector<std::string>&) -> util::Status {
    // The tree comes from self.Root() when the action runs, so commands added after this command
    // was made still appear.
    const ScriptInput input{CompletionTree(self.Root()), registryURL,
                            !self.GetBool("no-descriptions")};
    platform::WriteText(self.OutOrStdout(), CompletionScript(shell, input));
    return {};
  };
  return cmd;
}

}  // namespace

std::vector<CompletionNode> CompletionTree(const Command& root) {
  std::vector<CompletionNode> out;
  collect(root, "", out);
  return out;
}

std::unique_ptr<Command> NewCompletionCommand(const std::string& rootName,
                                              const std::string& registryURL) {
  auto cmd = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  cmd->longDesc =
      "Generate the autocompletion script for " + rootName +
      " for the specified shell.\nSee each sub-command's help for details on how to use the "
      "generated script.";
  // Hidden, so collect leaves this command and its shell subcommands out of every tree the scripts
  // complete.
  cmd->hidden = true;
  cmd->AddCommand(newShellCmd(rootName, registryURL, "bash", Shell::Bash));
  cmd->AddCommand(newShellCmd(rootName, registryURL, "zsh", Shell::Zsh));
  cmd->AddCommand(newShellCmd(rootName, registryURL, "fish", Shell::Fish));
  cmd->AddCommand(newShellCmd(rootName, registryURL, "powershell", Shell::PowerShell));
  return cmd;
}

}  // namespace command
