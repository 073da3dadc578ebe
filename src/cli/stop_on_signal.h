// For the commands that must clean up when they are asked to stop (install, update and
// `update self`): while the object lives, the first Ctrl-C, SIGTERM or SIGHUP (on Windows
// Ctrl+C, Ctrl+Break or a closed console) cancels the command's context instead of ending the
// process. Downloads and waits then end, the working directory and the staged executable are
// removed on the way out, and main ends the process with the signal's conventional status.
#pragma once

#include "command/command.h"
#include "platform/stop_signals.h"
#include "util/context.h"

namespace cli {

class stopOnSignal {
 public:
  explicit stopOnSignal(command::Command& cmd)
      : ctx_(cmd.Context().WithCancel()), signals_([ctx = ctx_] { ctx.Cancel(); }) {
    cmd.SetContext(ctx_);
  }
  stopOnSignal(const stopOnSignal&) = delete;
  stopOnSignal& operator=(const stopOnSignal&) = delete;

 private:
  util::Context ctx_;
  platform::StopSignals signals_;
};

}  // namespace cli
