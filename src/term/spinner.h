// Runs one piece of work while showing that something is going on, then leaves one line saying
// whether it worked.
#pragma once

#include <functional>
#include <string_view>

#include "term/profile.h"
#include "util/context.h"
#include "util/error.h"

namespace term {

using SpinnerTask = std::function<util::Status(const util::Context&)>;

// Live mode: an animated spinner beside `message` while `task` runs on a second thread, replaced
// by "✓ message" or "✗ message" at the end; key presses (ctrl-c included) are ignored. When
// `ctx` ends first, the spinner line is cleared and the task's result is still awaited.
// Plain mode: "message...", the task on this thread, then the ✓/✗ line.
// Returns exactly the task's result.
util::Status RunWithSpinner(const Profile& profile, const util::Context& ctx,
                            std::string_view message, const SpinnerTask& task);

}  // namespace term
