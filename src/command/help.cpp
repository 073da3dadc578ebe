/*
 * Builds the help output from the command tree. listedCommands picks and sorts the children to
 * show, UsageText assembles the usage, command and flag sections, and HelpText puts the
 * description in front. The "help" command resolves its topic from its arguments the way a command
 * line is resolved, then prints that command's help or an unknown-topic message on the error
 * stream.
 */
#include "command/help.h"

#include <algorithm>

#include "command/command.h"
#include "platform/text_output.h"
#include "util/quote.h"

namespace command {
namespace {

constexpr std::size_t kMinNamePadding = 11;

std::string trimRight(std::string s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

// Listed in help: visible commands, and "help" always.
std::vector<const Command*> listedCommands(const Command& cmd) {
  std::vector<const Command*> out;
  for (const auto& child : cmd.Commands()) {
    // Hidden children are left out, except the one named "help".
    if (!child->hidden || child->Name() == "help") out.push_back(child.get());
  }
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

std::string useLine(const Command& cmd) {
  std::string line =
      cmd.Parent() != nullptr ? cmd.Parent()->CommandPath() + " " + cmd.use : cmd.use;
  // Every command has at least its help flag.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string flagSection(const char* title, const std::vector<const Flag*>& flags) {
  if (flags.empty()) return "";
  return std::string("\n\n") + title + "\n" + trimRight(FlagUsages(flags));
}

}  // namespace

std::string UsageText(const Command& cmd) {
  const auto listed = listedCommands(cmd);
  std::string text = "Usage:";
  // Only a command with an action gets its own usage line; a pure group shows just the "[command]"
  // line.
  if (cmd.action) text += "\n  " + useLine(cmd);
  if (!listed.empty()) text += "\n  " + cmd.CommandPath() + " [command]";

  if (!listed.empty()) {
    std::size_t pad = kMinNamePadding;
    // The padding is at least 11 and counts hidden children too, so columns stay the same whether
    // or not hidden commands are listed.
    for (const auto& child : cmd.Commands()) pad = std::max(pad, child->Name().size());
    text += "\n\nAvailable Commands:";
    for (const Command* child : listed) {
      std::string name = child->Name();
      // Resizing to the larger of the two lengths pads but never truncates.
      name.resize(std::max(pad, name.size()), ' ');
      text += "\n  " + name + " " + child->shortDesc;
    }
  }

  std::vector<const Flag*> own;
  // Local and persistent flags are both "own" flags; FlagUsages sorts them together by name.
  for (const auto& f : cmd.LocalFlags().flags()) own.push_back(f.get());
  for (const auto& f : cmd.PersistentFlags().flags()) own.push_back(f.get());
  std::vector<const Flag*> inherited;
  for (const Flag* f : cmd.InheritedFlags()) inherited.push_back(f);
  text += flagSection("Flags:", own);
  text += flagSection("Global Flags:", inherited);

  if (!listed.empty()) {
    text += "\n\nUse \"" + cmd.CommandPath() +
            " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

std::string HelpText(const Command& cmd) {
  std::string text;
  // Trimming keeps the blank line before the usage part from growing when the description ends in
  // line breaks.
  const std::string desc = trimRight(cmd.longDesc.empty() ? cmd.shortDesc : cmd.longDesc);
  if (!desc.empty()) text = desc + "\n\n";
  return text + UsageText(cmd);
}

std::unique_ptr<Command> NewHelpCommand(const std::string& rootName) {
  auto cmd = std::make_unique<Command>("help [command]", "Help about any command");
  cmd->longDesc = "Help provides help for any command in the application.\nSimply type " +
                  rootName + " help [path to command] for full details.";
  cmd->action = [](Command& self, const std::vector<std::string>& args) -> util::Status {
    Command& root = self.Root();
    // The topic is found like a command line would be, with the same rule for the root:
    // an unknown word there is no topic.
    Command* topic = &root;
    for (const auto& word : args) {
      // Words beginning with "-" are skipped and never name a topic.
      if (word.starts_with("-")) continue;
      Command* next = topic->FindChild(word);
      if (next == nullptr) {
        // An unknown word directly under the root gives no topic. Deeper, the search stops at the
        // last command found, so "help get foo" shows get's help when get has no child "foo".
        if (topic == &root) topic = nullptr;
        break;
      }
      topic = next;
    }
    if (topic == nullptr) {
      platform::WriteText(self.ErrOrStderr(),
                          "Unknown help topic " + util::QuoteBackquotedList(args) + "\n");
      platform::WriteText(self.ErrOrStderr(), UsageText(root));
      // Reports success even for an unknown topic.
      return {};
    }
    topic->PrintHelp();
    return {};
  };
  return cmd;
}

}  // namespace command
