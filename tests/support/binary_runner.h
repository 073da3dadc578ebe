// Runs a program (by default the vantrel binary under test) as a child process with pipes
// on its three standard streams, and collects what it wrote and its exit status.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
  std::vector<std::string> args;           // arguments after the program name
  std::map<std::string, std::string> env;  // variables to set (override the inherited ones)
  std::vector<std::string> unset;          // variables to remove
  bool inherit_env = true;                 // start from this process's environment
  std::string stdin_data;                  // written to the child's standard input, then closed
  std::string cwd;                         // working directory; empty: this process's
  std::chrono::seconds timeout{60};        // the child is killed after this long
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Path of the vantrel binary under test ($VANTREL_BIN).
std::string VantrelBin();
// Path of the fixture module program ($VANTREL_FIXTURE_MODULE).
std::string FixtureModule();
// Directory of the test helper programs ($VANTREL_TEST_PROGRAMS).
std::string TestProgramsDir();
// The least launcher built for the build under test ($VANTREL_MINIMAL_LAUNCHER, from
// bench/minimal_launcher*.c): it runs its arguments as a command and waits for it.
std::string MinimalLauncher();

// The runner to put in front of `program`: $VANTREL_RUNNER (for example "wine") when it is set
// and `program` is the path of a Windows executable (a file beginning with "MZ"), else "". The
// host's own tools (bash, cc, ...) run directly.
std::string RunnerFor(const std::string& program);

// The argument vector (runner, program, arguments) and the environment ("NAME=value") that
// `program` is started with: behind RunnerFor(program), and under the Windows target's runner
// with the environment adapted as that runner needs (see target.h and binary_runner.cpp).
std::vector<std::string> ProgramArgv(const std::string& program, const RunOptions& options);
std::vector<std::string> ProgramEnvironment(const std::string& program, const RunOptions& options);

// Runs `program` with the options, behind RunnerFor(program).
RunResult RunProgram(const std::string& program, const RunOptions& options);
// Runs the vantrel binary under test.
RunResult RunVantrel(const RunOptions& options);

// The bytes of the vantrel binary under test without its debug sections (by strip, when it is
// at hand; else as built): what the self-update tests pack, as packing tens of megabytes costs
// seconds.
std::string StrippedVantrel();

}  // namespace testsupport
