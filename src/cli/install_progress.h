// The bridge between the installer's progress reports and the terminal's progress display.
#pragma once

#include <functional>

#include "cli/ui.h"
#include "installer/installer.h"

namespace cli {

struct installProgressHook {
  installer::Option option;      // pass to every installer::Install / self-update call
  std::function<void()> finish;  // call once after the last install has ended
};

// Opens the progress display on the standard-output profile and gives the installer option
// that converts each installer::ProgressEvent field by field into a term::ProgressEvent.
installProgressHook installProgress(const ui& record);

}  // namespace cli
