/*
 * Builds the root command tree and keeps the build strings it was given in a function-local
 * static, so buildStrings() returns the defaults until NewRootCmd runs and the values of the
 * latest call afterwards.
 */
#include "cli/root.h"

#include "cli/builders.h"
#include "cli/ui.h"
#include "command/completion.h"
#include "registry/registry.h"

namespace cli {
namespace {

// A function-local static is created on first use, so the strings exist whenever a caller first
// reads them, whatever the order of static initialisation.
BuildStrings& mutableBuildStrings() {
  static BuildStrings strings;
  return strings;
}

}  // namespace

const BuildStrings& buildStrings() { return mutableBuildStrings(); }

std::unique_ptr<command::Command> NewRootCmd(const std::string& version, const std::string& commit,
                                             const std::string& date) {
  // All three strings are replaced together, so a second NewRootCmd call overwrites everything the
  // first one stored.
  mutableBuildStrings() = BuildStrings{version, commit, date};

  // The framework never prints errors or usage itself; every error goes back to main.
  auto root = std::make_unique<command::Command>(
      "vantrel", "Vantrel CLI — auth, module management and dispatch");
  root->longDesc =
      "vantrel is the core of the Vantrel CLI family. It manages\n"
      "authentication and installable modules (plovo, skelva, ...) and\n"
      "dispatches `vantrel <module> ...` to the installed module binary.\n"
      "Module commands require a signed-in session: run `vantrel auth login`\n"
      "first, or dispatch is refused.";
  // A first word that is no command names a module.
  root->argCompletion.source = command::ArgCompletion::Source::InstalledModules;
  root->PersistentFlags().AddBool("plain", 0, false,
                                  "disable colors, spinners and live UI (plain line-based output)");
  // Runs for every command that has no nearer persistent pre-run hook, after its argument check
  // and before its action, so that the action's uiFor finds the stored record.
  root->persistentPreRun = [](command::Command& cmd,
                              const std::vector<std::string>&) -> util::Status {
    detectUI(cmd, cmd.GetBool("plain"));
    return {};
  };

  root->AddCommand(newAuthCmd());
  root->AddCommand(newInstallCmd());
  root->AddCommand(newUninstallCmd());
  root->AddCommand(newUpdateCmd());
  root->AddCommand(newListCmd());
  root->AddCommand(newVersionCmd());
  root->AddCommand(command::NewCompletionCommand(root->Name(), registry::DefaultURL()));
  return root;
}

}  // namespace cli
