// The per-run output record: one terminal profile and one theme for standard output and
// one for standard error. Built once by the root's pre-run hook, then only read.
#pragma once

#include <string>
#include <vector>

#include "term/profile.h"
#include "term/theme.h"

namespace command {
class Command;
}

namespace cli {

struct ui {
  term::Profile Out;
  term::Theme OutTheme;
  term::Profile Err;
  term::Theme ErrTheme;
};

// Builds the record for this run (`plain` is the --plain flag) and stores it with `cmd`.
void detectUI(command::Command& cmd, bool plain);

// The record stored for the running command; without one (the pre-run hook did not run), a
// fresh plain record that is not stored. Never fails.
ui uiFor(const command::Command& cmd);

// The theme of standard error for the one error line that main prints. That error may come
// before the tree has read its flags, or from a module dispatch that never reads them, so
// --plain counts here as any argument after the program name that is exactly "--plain" (the
// "=" form does not); VANTREL_PLAIN and the terminal count as for every stream.
term::Theme errorTheme(const std::vector<std::string>& args);

}  // namespace cli
