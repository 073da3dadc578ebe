/*
 * Implements `list`: prints the installed modules, then external modules found on PATH or next to
 * the program that are not installed, then registry modules not yet installed. With
 * --check-updates, the installed modules' manifests are fetched concurrently under a spinner, and
 * a newer release is shown as a badge. The registry comes from registry::Load; when that fails,
 * the first two sections still print, a note goes to stderr, and update checks use only the
 * manifest URLs kept in the installed record.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/builders.h"
#include "cli/concurrent_checks.h"
#include "cli/module_table.h"
#include "cli/ui.h"
#include "dispatch/dispatch.h"
#include "installer/installed.h"
#include "manifest/manifest.h"
#include "manifest/version.h"
#include "platform/text_output.h"
#include "registry/registry.h"
#include "term/spinner.h"
#include "util/quote.h"

namespace cli {
namespace {

// Module name → the newer release found for it.
using updateMap = std::map<std::string, std::string>;

// Fetches the installed modules' manifests, a few at a time, and notes the modules whose
// latest release is newer. Modules without a manifest URL, and manifests that cannot be
// fetched, get no note and no message.
void checkForUpdates(const util::Context& ctx, const installer::Installed& record,
                     const util::Result<registry::Registry>& reg, updateMap& updates) {
  // Pointers into record.Modules turn the map into an indexable list for forEachConcurrently; the
  // map is not changed while they are in use.
  std::vector<const std::pair<const std::string, installer::InstalledModule>*> modules;
  for (const auto& module : record.Modules) modules.push_back(&module);
  // One slot per module. Each call writes only its own index, so the concurrent calls share no
  // written state.
  std::vector<std::optional<std::string>> newer(modules.size());
  forEachConcurrently(modules.size(), kModulesCheckedAtOnce, [&](size_t i) {
    const auto& [name, entry] = *modules[i];
    std::string url = entry.Manifest;
    // The URL kept in the installed record wins; the registry's URL is used only when that one is
    // empty and the registry loaded.
    if (url.empty() && reg) {
      if (auto it = reg->Modules.find(name); it != reg->Modules.end()) url = it->second.Manifest;
    }
    if (url.empty()) return;
    auto m = manifest::Fetch(ctx, url);
    if (!m) return;
    // Strictly newer only: an equal or older latest release gets no note.
    if (manifest::compareVersions(m->Latest, entry.Version) > 0) newer[i] = m->Latest;
  });
  // Merged on the calling thread after every call has returned, so updates is written by one
  // thread only.
  for (size_t i = 0; i < modules.size(); ++i) {
    if (newer[i]) updates[modules[i]->first] = *newer[i];
  }
}

util::Status runList(command::Command& self, const std::vector<std::string>&) {
  const ui record = uiFor(self);
  const term::Theme& theme = record.OutTheme;
  FILE* out = self.OutOrStdout();

  VT_TRY_ASSIGN(installer::Installed installed, installer::LoadInstalled());
  const std::vector<dispatch::Discovered> found = dispatch::Discover();
  const util::Result<registry::Registry> reg = registry::Load(self.Context());

  // The record's map already holds the names in byte order.
  updateMap updates;
  // With nothing installed, no spinner runs and no manifest is fetched.
  if (self.GetBool("check-updates") && !installed.Modules.empty()) {
    // The check never fails; the spinner's own ✓ line is all it shows.
    (void)term::RunWithSpinner(record.Out, self.Context(), "Checking for updates",
                               [&](const util::Context& ctx) -> util::Status {
                                 checkForUpdates(ctx, installed, reg, updates);
                                 return {};
                               });
  }

  platform::WriteText(out, theme.Title.Render("Installed modules") + "\n");
  if (installed.Modules.empty()) {
    platform::WriteText(out, theme.Subtle.Render("  (none)") + "\n");
  } else {
    moduleTable table = newModuleTable();
    // Names, versions and descriptions below come from files, manifests and the registry.
    for (const auto& [name, entry] : installed.Modules) {
      auto newer = updates.find(name);
      // The version and the badge are themed; an empty third cell means no newer release was
      // found.
      table.AddRow(util::EscapeNonPrintable(name),
                   theme.Accent.Render(util::EscapeNonPrintable(entry.Version)),
                   newer == updates.end()
                       ? ""
                       : theme.BadgeInfo.Render("update available: " +
                                                util::EscapeNonPrintable(newer->second)));
    }
    platform::WriteText(out, table.Render() + "\n");
  }

  moduleTable external = newModuleTable();
  bool anyExternal = false;
  for (const auto& d : found) {
    // Only external modules are listed, and a name already shown as installed is not repeated.
    if (d.Source != dispatch::sourceExternal || installed.Modules.contains(d.Module)) continue;
    external.AddRow(util::EscapeNonPrintable(d.Module), theme.Subtle.Render("external"), "");
    anyExternal = true;
  }
  if (anyExternal) {
    platform::WriteText(out, "\n" + theme.Title.Render("External modules") +
                                 theme.Subtle.Render(" (on PATH or next to vantrel)") + "\n");
    platform::WriteText(out, external.Render() + "\n");
  }

  // A failed registry load does not fail the command; the sections above have already been
  // printed.
  if (!reg) {
    // Listing what is installed is still useful without the catalogue.
    platform::WriteText(
        self.ErrOrStderr(),
        "\n" + theme.Subtle.Render("(registry unavailable: " + reg.error().message() + ")") + "\n");
    return {};
  }

  moduleTable available = newModuleTable();
  bool anyAvailable = false;
  // Every registry module not in the installed record is offered, each with its escaped
  // description.
  for (const auto& [name, entry] : reg->Modules) {
    if (installed.Modules.contains(name)) continue;
    available.AddRow(util::EscapeNonPrintable(name), "",
                     theme.Subtle.Render(util::EscapeNonPrintable(entry.Description)));
    anyAvailable = true;
  }
  if (anyAvailable) {
    platform::WriteText(out, "\n" + theme.Title.Render("Available to install") + "\n");
    platform::WriteText(out, available.Render() + "\n");
  }
  return {};
}

}  // namespace

std::unique_ptr<command::Command> newListCmd() {
  auto cmd = std::make_unique<command::Command>("list", "List installed and available modules");
  cmd->argRule = command::NoArgs();
  cmd->LocalFlags().AddBool("check-updates", 0, false,
                            "check release manifests for newer versions of installed modules");
  cmd->action = runList;
  return cmd;
}

}  // namespace cli
