// Pieces shared by the plain printer and the live progress display.
#pragma once

#include <string>

#include "term/progress.h"
#include "term/progress_bar.h"
#include "term/theme.h"

namespace term::detail {

// "✗ task" (and ": error" when there is one), in the Error style.
std::string FailureLine(const ProgressEvent& ev, const Theme& theme);

// One line of the live display for a task's latest event (without the line break).
std::string RenderTask(const ProgressEvent& ev, const ProgressBar& bar, const Theme& theme);

// The live display on its own thread.
Progress NewLiveProgress(const Profile& profile, Theme theme);

}  // namespace term::detail
