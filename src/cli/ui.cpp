#include "cli/ui.h"

#include <memory>

#include "cli/command.h"

namespace cli {
namespace {

ui buildUI(const Command& cmd, bool plain) {
  ui record;
  record.Out = term::Detect(cmd.OutOrStdout(), plain);
  record.Err = term::Detect(cmd.ErrOrStderr(), plain);
  record.OutTheme = term::NewTheme(record.Out.renderer);
  record.ErrTheme = term::NewTheme(record.Err.renderer);
  return record;
}

}  // namespace

void detectUI(Command& cmd, bool plain) { cmd.SetUIRecord(std::make_shared<const ui>(buildUI(cmd, plain))); }

ui uiFor(const Command& cmd) {
  if (const auto record = cmd.UIRecord()) return *record;
  return buildUI(cmd, true);
}

}  // namespace cli
