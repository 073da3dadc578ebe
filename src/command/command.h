// The command framework: a tree of commands with flags, argument rules, hooks, help,
// per-command context and streams. The framework never prints an error: every error goes
// back to the caller of Execute(), which prints it.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/flags.h"
#include "util/context.h"
#include "util/error.h"

namespace command {

class Command;

using Action = std::function<util::Status(Command&, const std::vector<std::string>&)>;
using ArgRule = std::function<util::Status(const Command&, const std::vector<std::string>&)>;

// Argument rules. A command without a rule accepts anything, except that the root of a
// tree with subcommands rejects an unknown word as an unknown command.
ArgRule ExactArgs(int n);  // "accepts %d arg(s), received %d"
ArgRule NoArgs();          // "unknown command %q for %q"

// What the shell completion scripts offer for a command's positional arguments: module names
// from a source the scripts read themselves, and a few fixed words.
struct ArgCompletion {
  enum class Source { None, InstalledModules, RegistryModules };
  struct Word {
    std::string word;
    std::string description;
  };
  Source source = Source::None;
  std::vector<Word> extra;  // offered besides the modules ("self")
  bool repeats = false;     // every argument is one; otherwise only the first
};

class Command {
 public:
  // `use` is the use line: the command's name, then argument placeholders
  // ("install <module>[@version]"). Every command gets -h/--help ("help for <name>").
  Command(std::string use, std::string shortDesc);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Settings, read when the command runs.
  std::string use;
  std::string shortDesc;
  std::string longDesc;
  bool hidden = false;          // left out of help listings, suggestions and completion scripts
  ArgRule argRule;              // empty: see above
  Action preRun;                // runs after the argument check, before the action
  Action persistentPreRun;      // runs for this command and every descendant (nearest one wins)
  Action action;                // empty: running the command shows its help
  ArgCompletion argCompletion;  // for the completion scripts

  // Tree.
  Command& AddCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  Command* Parent() const { return parent_; }
  Command& Root();
  std::string Name() const;         // first word of `use`
  std::string CommandPath() const;  // "vantrel auth login"
  // The child named `name` (exact), or nullptr.
  Command* FindChild(const std::string& name) const;

  // Flags. Persistent flags are inherited by every descendant.
  FlagSet& LocalFlags() { return local_; }
  FlagSet& PersistentFlags() { return persistent_; }
  const FlagSet& LocalFlags() const { return local_; }
  const FlagSet& PersistentFlags() const { return persistent_; }
  // Every flag this command accepts: its own local and persistent flags, then the
  // persistent flags of its ancestors, nearest first.
  std::vector<Flag*> AllFlags() const;
  std::vector<Flag*> InheritedFlags() const;
  // The named flag as this command sees it, or nullptr.
  Flag* LookupFlag(const std::string& name) const;
  bool GetBool(const std::string& name) const;           // false when undefined
  std::string GetString(const std::string& name) const;  // "" when undefined
  // Sets a flag as if given on the command line (for pre-run hooks).
  util::Status SetFlag(const std::string& name, const std::string& value);

  // Context of the running command: its own, else its parent's, else the background.
  util::Context Context() const;
  void SetContext(util::Context ctx) { context_ = std::move(ctx); }
  // A value the program keeps with this command for the run (a pre-run hook stores it, the
  // action reads it back as the type it stored); the framework never looks at it.
  const std::shared_ptr<const void>& Record() const { return record_; }
  void SetRecord(std::shared_ptr<const void> record) { record_ = std::move(record); }

  // Streams: this command's own, else the parent's, else stdout / stderr.
  FILE* OutOrStdout() const;
  FILE* ErrOrStderr() const;
  void SetOut(FILE* f) { out_ = f; }
  void SetErr(FILE* f) { err_ = f; }

  // Runs the tree from this (root) command: finds the command named by `args`, parses its
  // flags and runs it. Adds the help command on first use.
  util::Status Execute(const std::vector<std::string>& args);

  // Writes the full help (description and usage) to the output stream.
  void PrintHelp();

 private:
  void addDefaultCommands();
  // The command that `args` names, the arguments left for it, and the word after the
  // command's flags that named no child of it, if any.
  struct Lookup {
    Command* cmd;
    std::vector<std::string> rest;
    std::optional<std::string> unmatched;
  };
  Lookup find(const std::vector<std::string>& args);
  util::Status execute(const std::vector<std::string>& args);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_;
  FlagSet persistent_;
  std::optional<util::Context> context_;
  std::shared_ptr<const void> record_;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

}  // namespace command
