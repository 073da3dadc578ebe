// Child processes and the running executable: starting a program with the parent's standard
// streams and waiting for it, starting one without waiting, and searching PATH.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace platform {

// Path of the running executable with symbolic links resolved where possible (the path as
// the system reports it otherwise); an error when the system cannot tell.
util::Result<std::string> ExecutablePath();

// Starts `path` with `args` (the arguments after the program name; the program name is
// `path` itself), the parent's standard input, output and error handed over directly, and
// the parent's environment with the "NAME=value" entries of `env` merged in as MergeEnv
// does (an entry overrides an inherited variable of the same name in its place; with `env`
// empty the environment is inherited as it is), then waits for it to end.
// Returns the exit status; -1 when there is none (a child ended by a signal), which a process
// exiting with it reports as 255. On Windows the status is the whole 32-bit exit code
// (NTSTATUS values such as 0xC0000005 come out negative), and this process ignores ctrl-c and
// ctrl-break while it waits, so the child decides what an interrupt does. An error when it cannot
// be started or waited for, its text in the form "start <path>: <reason>".
// `whileRunning`, when given, is called once the child has started and before the wait, so
// that work of this process overlaps the child's; it is not called when the start fails.
util::Result<int> RunAndWait(const std::string& path, const std::vector<std::string>& args,
                             const std::vector<std::string>& env,
                             const std::function<void()>& whileRunning = {});

// Starts `path` with `args` and the parent's environment without waiting for it: no shell,
// standard streams on the null device, in a session of its own, and never left behind as
// a zombie of this process. An error when it cannot be started.
util::Status StartDetached(const std::string& path, const std::vector<std::string>& args);

// Searches the directories of PATH (empty entries skipped) for an executable file named
// `file`, and returns its path. A name that contains a separator is checked as it is. A
// match that would only be found relative to the working directory (a relative PATH entry
// such as ".") does not count. An error when nothing is found.
util::Result<std::string> LookPath(const std::string& file);

// Whether `path` names an executable file for LookPath: it exists (links followed), is not a
// directory, and may be executed (on Windows: exists and is not a directory).
bool IsExecutable(const std::string& path);

#ifdef _WIN32
// The path of `file` in the Windows system directory (GetSystemDirectoryW), for starting a
// system program such as rundll32.exe without a PATH search that a planted copy could win.
util::Result<std::string> SystemProgramPath(const std::string& file);
#endif

}  // namespace platform
