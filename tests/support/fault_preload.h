// A library to preload into the binary under test (LD_PRELOAD, Linux) that kills the process
// with SIGKILL right before or right after its N-th rename(), link() or unlink() of a path
// under a watched directory, and can log those calls. It puts a crash exactly into the narrow
// windows between the steps that replace files, which a kill after a random delay seldom
// hits.
//
// Variables read by the library in the child:
//   VANTREL_FAULT_DIR    only calls whose (first) path begins with this count
//   VANTREL_FAULT_LOG    when set, each counted call appends "<n> <op> <path>\n" to this file
//   VANTREL_FAULT_AT     the number of the call to die at (1-based); unset or 0: never
//   VANTREL_FAULT_PHASE  "before" (the call does not happen) or "after" (it has happened)
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Compiles the library into `dir` with the system's C compiler; nothing when there is none
// (or the platform cannot preload), with the reason in `why`.
std::optional<std::string> BuildFaultPreload(const std::string& dir, std::string* why);

// The variables that load `library` into a child, with the process's ASAN_OPTIONS kept and
// the sanitizer's link-order check (which refuses any preload) switched off.
std::map<std::string, std::string> FaultPreloadEnv(const std::string& library);

// The counted calls of a log written by the library, in order ("rename /a/b", "unlink /a/c").
std::vector<std::string> ReadFaultLog(const std::string& path);

}  // namespace testsupport
