/*
 * Builds the per-run output record from a terminal profile and theme per stream, stores it on the
 * command and hands it back; errorTheme works from the raw arguments alone.
 */
#include "cli/ui.h"

#include <algorithm>
#include <memory>

#include "command/command.h"

namespace cli {
namespace {

ui buildUI(const command::Command& cmd, bool plain) {
  ui record;
  record.Out = term::Detect(cmd.OutOrStdout(), plain);
  record.Err = term::Detect(cmd.ErrOrStderr(), plain);
  record.OutTheme = term::NewTheme(record.Out.renderer);
  record.ErrTheme = term::NewTheme(record.Err.renderer);
  return record;
}

}  // namespace

void detectUI(command::Command& cmd, bool plain) {
  cmd.SetRecord(std::make_shared<const ui>(buildUI(cmd, plain)));
}

ui uiFor(const command::Command& cmd) {
  // Only detectUI stores a record.
  if (const auto& record = cmd.Record()) return *std::static_pointer_cast<const ui>(record);
  return buildUI(cmd, true);
}

term::Theme errorTheme(const std::vector<std::string>& args) {
  const bool plain = std::find(args.begin(), args.end(), "--plain") != args.end();
  // The theme follows the process's stderr, not a command's error stream, because no command may
  // have been selected yet.
  return term::NewTheme(term::Detect(stderr, plain).renderer);
}

}  // namespace cli
