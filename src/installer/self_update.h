// Self-update of the core program: the new executable is written beside the running one as
// "<exe>.new", the running one is moved aside to "<exe>.old" (a running executable on Windows
// can be renamed but not overwritten or deleted), the new one takes its place, and the next
// start of the program deletes "<exe>.old".
#pragma once

#include <string>
#include <vector>

#include "installer/installer.h"
#include "util/context.h"
#include "util/error.h"

namespace installer {

// The archive entry holding the core program is "vantrel.exe"; the progress task is "vantrel".
inline constexpr const char* kCoreEntryBase = "vantrel";
inline constexpr const char* kCoreTask = "vantrel";

// Installs `version` (empty: the latest) of the core from the manifest at `manifestURL` over
// the running executable and gives the version installed. The running version is not
// compared: the chosen release is installed even when it is the one already running.
// Reports progress like Install (without a core-version check). When moving the running
// executable aside fails, the ".new" file is deleted and the error is
// "vantrel: moving current binary aside: <cause>"; when moving the new one into place fails,
// the previous executable is moved back and the error is "vantrel: installing new binary:
// <cause>". Either way a runnable program stays at the executable path.
util::Result<std::string> SelfUpdate(const util::Context& ctx, const std::string& manifestURL,
                                     const std::string& version,
                                     const std::vector<Option>& opts = {});

// Deletes "<exe>.old" left by an earlier self-update. Every failure is ignored.
void CleanupSelfUpdate();

}  // namespace installer
