#include "cli/root.h"

#include "cli/builders.h"
#include "cli/ui.h"

namespace cli {
namespace {

BuildStrings& mutableBuildStrings() {
  static BuildStrings strings;
  return strings;
}

}  // namespace

const BuildStrings& buildStrings() { return mutableBuildStrings(); }

util::Error notAvailable(const Command& cmd) {
  // The command as typed after the program name: "install", "auth login".
  std::string path = cmd.CommandPath();
  path.erase(0, path.find(' ') + 1);
  return util::Error("vantrel: " + path + " is not available in this build");
}

std::unique_ptr<Command> NewRootCmd(const std::string& version, const std::string& commit, const std::string& date) {
  mutableBuildStrings() = BuildStrings{version, commit, date};

  // The framework never prints errors or usage itself; every error goes back to main.
  auto root = std::make_unique<Command>("vantrel", "Vantrel CLI — auth, module management and dispatch");
  root->longDesc =
      "vantrel is the core of the Vantrel CLI family. It manages\n"
      "authentication and installable modules (plovo, skelva, ...) and\n"
      "dispatches `vantrel <module> ...` to the installed module binary.\n"
      "Module commands require a signed-in session: run `vantrel auth login`\n"
      "first, or dispatch is refused.";
  // A first word that is no command names a module.
  root->argCompletion.source = ArgCompletion::Source::InstalledModules;
  root->PersistentFlags().AddBool("plain", 0, false, "disable colors, spinners and live UI (plain line-based output)");
  root->persistentPreRun = [](Command& cmd, const std::vector<std::string>&) -> util::Status {
    detectUI(cmd, cmd.GetBool("plain"));
    return {};
  };

  root->AddCommand(newAuthCmd());
  root->AddCommand(newInstallCmd());
  root->AddCommand(newUninstallCmd());
  root->AddCommand(newUpdateCmd());
  root->AddCommand(newListCmd());
  root->AddCommand(newVersionCmd());
  return root;
}

}  // namespace cli
