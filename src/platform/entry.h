// What the process entry needs from the platform before anything else runs.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Prepares the standard streams. On Windows they then pass bytes unchanged (no "\n" to
// "\r\n" translation), so what reaches a pipe or a file is byte for byte what the POSIX
// build writes, and a console's output code page becomes UTF-8 for the programs that share
// it (the previous one is put back at exit; a failure to switch is ignored). Nothing to do
// on POSIX.
void PrepareStandardStreams();

// The command-line arguments after the program name, as UTF-8. POSIX: `argv` as it is.
// Windows: the process's wide-character command line split by the C runtime's rules
// (SplitWindowsCommandLine), so no argument passes through the ANSI code page (`argc` and
// `argv` are not used).
std::vector<std::string> CommandLineArgs(int argc, char** argv);

}  // namespace platform
