#include "command/command.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "command/help.h"
#include "command/suggest.h"
#include "platform/console.h"
#include "platform/text_output.h"
#include "util/quote.h"

namespace command {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// True when `arg` is a flag that takes the next argument as its value ("--key v", "-k v").
// Unknown flags count as taking a value, so that their value is never mistaken for a
// command word; the parser reports them later.
bool takesNextArgument(const std::vector<Flag*>& flags, const std::string& arg) {
  if (arg.find('=') != std::string::npos) return false;
  if (startsWith(arg, "--")) return !IsBoolFlag(flags, std::string_view(arg).substr(2));
  return arg.size() == 2 && arg[0] == '-' && !IsBoolShorthand(flags, arg[1]);
}

std::string suggestionsText(const Command& cmd, const std::string& typed) {
  std::vector<std::string> names;
  for (const auto& child : cmd.Commands()) {
    if (!child->hidden) names.push_back(child->Name());
  }
  const auto found = SuggestionsFor(typed, names);
  if (found.empty()) return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const auto& name : found) text += "\t" + name + "\n";
  return text;
}

// Started by double-clicking in Explorer: the console would close at once, so explain and
// stop. Never true on POSIX.
void stopWhenStartedFromExplorer(FILE* err) {
  if (!platform::StartedFromExplorer()) return;
  platform::WriteText(
      err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::exit(1);
}

}  // namespace

ArgRule ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> util::Status {
    if (args.size() != static_cast<std::size_t>(n)) {
      return util::Fail("accepts " + std::to_string(n) + " arg(s), received " +
                        std::to_string(args.size()));
    }
    return {};
  };
}

ArgRule NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) -> util::Status {
    if (!args.empty()) {
      return util::Fail("unknown command " + util::Quote(args[0]) + " for " +
                        util::Quote(cmd.CommandPath()));
    }
    return {};
  };
}

Command::Command(std::string useText, std::string shortText)
    : use(std::move(useText)), shortDesc(std::move(shortText)) {
  local_.AddBool("help", 'h', false, "help for " + Name());
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

Command* Command::FindChild(const std::string& name) const {
  for (const auto& child : children_) {
    if (child->Name() == name) return child.get();
  }
  return nullptr;
}

std::vector<Flag*> Command::AllFlags() const {
  std::vector<Flag*> all;
  for (const auto& f : local_.flags()) all.push_back(f.get());
  for (const auto& f : persistent_.flags()) all.push_back(f.get());
  const auto inherited = InheritedFlags();
  all.insert(all.end(), inherited.begin(), inherited.end());
  return all;
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_.flags()) {
      const bool shadowed =
          local_.Lookup(f->name) != nullptr || persistent_.Lookup(f->name) != nullptr;
      if (!shadowed) out.push_back(f.get());
    }
  }
  return out;
}

Flag* Command::LookupFlag(const std::string& name) const {
  for (Flag* f : AllFlags()) {
    if (f->name == name) return f;
  }
  return nullptr;
}

bool Command::GetBool(const std::string& name) const {
  const Flag* f = LookupFlag(name);
  return f != nullptr && f->kind == FlagKind::Bool && f->value == "true";
}

std::string Command::GetString(const std::string& name) const {
  const Flag* f = LookupFlag(name);
  return f != nullptr ? f->value : std::string();
}

util::Status Command::SetFlag(const std::string& name, const std::string& value) {
  Flag* f = LookupFlag(name);
  if (f == nullptr) return util::Fail("no such flag -" + name);
  return SetFlagValue(*f, value);
}

util::Context Command::Context() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->context_) return *c->context_;
  }
  return util::Context::Background();
}

FILE* Command::OutOrStdout() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return c->out_;
  }
  return stdout;
}

FILE* Command::ErrOrStderr() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return c->err_;
  }
  return stderr;
}

void Command::PrintHelp() { platform::WriteText(OutOrStdout(), HelpText(*this)); }

void Command::addDefaultCommands() {
  if (children_.empty()) return;
  if (FindChild("help") == nullptr) AddCommand(NewHelpCommand(Name()));
}

// One pass over `args`: each flag is read with the flags of the command reached so far (so
// that the value of "--key v" is never taken for a command word), and each word that names a
// child of that command selects the child. The first other word, or "--", ends the search.
Command::Lookup Command::find(const std::vector<std::string>& args) {
  Lookup found{this, {}, std::nullopt};
  std::vector<Flag*> flags = AllFlags();
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (startsWith(arg, "-") && arg.size() > 1) {
      found.rest.push_back(arg);
      if (takesNextArgument(flags, arg) && i + 1 < args.size()) found.rest.push_back(args[++i]);
      continue;
    }
    Command* next = found.cmd->FindChild(arg);
    if (next == nullptr) {
      found.unmatched = arg;
      break;
    }
    found.cmd = next;
    flags = next->AllFlags();
  }
  found.rest.insert(found.rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return found;
}

util::Status Command::Execute(const std::vector<std::string>& args) {
  stopWhenStartedFromExplorer(ErrOrStderr());
  addDefaultCommands();
  const Lookup found = find(args);
  Command* cmd = found.cmd;
  // Without an argument rule only the root checks its words: a word after the root's flags
  // that names no command is an unknown command.
  if (!cmd->argRule && cmd->parent_ == nullptr && !cmd->children_.empty() && found.unmatched) {
    return util::Fail("unknown command " + util::Quote(*found.unmatched) + " for " +
                      util::Quote(cmd->CommandPath()) + suggestionsText(*cmd, *found.unmatched));
  }
  return cmd->execute(found.rest);
}

// The steps for the selected command, in this order: flags, --help, no action means help,
// argument rule, the nearest persistent pre-run hook, the own pre-run hook, the action.
util::Status Command::execute(const std::vector<std::string>& args) {
  VT_TRY_ASSIGN(const std::vector<std::string> positional, ParseFlags(AllFlags(), args));
  if (GetBool("help") || !action) {
    PrintHelp();
    return {};
  }
  if (argRule) VT_TRY(argRule(*this, positional));
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->persistentPreRun) {
      VT_TRY(c->persistentPreRun(*this, positional));
      break;
    }
  }
  if (preRun) VT_TRY(preRun(*this, positional));
  return action(*this, positional);
}

}  // namespace command
