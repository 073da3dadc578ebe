// The build under test: the host build, or the Windows target build run through a runner such
// as wine ($VANTREL_TARGET is "windows"). Tests use these helpers to hand the program paths in
// its own form and to skip the few things only the host can show.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// True when the program under test is the Windows target build: always in a test built for
// Windows, and in a host test when $VANTREL_TARGET is "windows".
bool OnWindowsTarget();

// A host path as the program under test sees it: unchanged on the host; on the Windows target
// an absolute path becomes its drive form, "/tmp/a/b" -> "Z:\tmp\a\b" (Wine maps the host's
// root directory to drive Z:), and a relative one only gets backslashes.
std::string TargetPath(const std::string& hostPath);

// A PATH value listing these host directories for the program under test: TargetPath of each,
// joined with ":" on the host and ";" on Windows. Empty entries stay empty.
std::string TargetPathList(const std::vector<std::string>& hostDirs);

// Why the live-terminal tests are host only: they drive the program through a pseudo-terminal,
// and under Wine a pseudo-terminal is no Windows console, so the live display never starts.
inline constexpr const char* kLiveTerminalHostOnly =
    "live output needs a terminal; under Wine a pseudo-terminal is no Windows console";

}  // namespace testsupport

// Skips the current test when the program under test is the Windows target build. Only for
// what the target cannot show under Wine (a pseudo-terminal driving the live display, POSIX
// file modes, signals, ...); the reason is printed with the skip.
#define VT_SKIP_ON_TARGET(reason) \
  if (::testsupport::OnWindowsTarget()) GTEST_SKIP() << "host only: " << (reason)
