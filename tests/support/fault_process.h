// A child process that the test controls while it runs: started in the background, killed
// with SIGKILL or sent a signal at a moment the test picks, waited for with a bound. For fault
// injection and concurrency tests of the built binary (POSIX only). A Windows executable runs
// behind $VANTREL_RUNNER as in RunProgram (under Wine, SIGINT reaches it as Ctrl+C).
//
//   testsupport::ChildProcess child(testsupport::VantrelBin(), options);
//   std::this_thread::sleep_for(delay);
//   child.Kill();
//   testsupport::RunResult r = child.Wait(std::chrono::seconds(30));
//
// Standard output and error go to files in a scratch directory of the object, so that many
// children can run at once without the test reading pipes; standard input is a file with
// `options.stdin_data`. `options.timeout` is not used: Wait takes the bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "binary_runner.h"
#include "temp_dir.h"

namespace testsupport {

struct ChildLimits {
  // RLIMIT_FSIZE in bytes for the child, with SIGXFSZ ignored so that a write past it fails
  // with EFBIG instead of killing the child; negative: no limit.
  int64_t file_size = -1;
};

class ChildProcess {
 public:
  // Starts `program` (behind RunnerFor(program)). Throws std::runtime_error when it cannot be
  // started.
  ChildProcess(const std::string& program, const RunOptions& options, ChildLimits limits = {});
  // Kills a child that is still running and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // Sends SIGKILL unless the child was already reaped (a child that ended but was not
  // waited for is a zombie, so its pid cannot have been reused).
  void Kill();
  // Sends `signal` unless the child was already reaped.
  void Signal(int signal);
  // Waits until the child ends, at most `bound`; past it the child is killed and the result
  // says timed_out. Status: the exit status, or 128 + the signal number. Later calls return
  // the same result.
  RunResult Wait(std::chrono::milliseconds bound);

 private:
  TempDir scratch_;
  int pid_ = -1;
  bool reaped_ = false;
  RunResult result_;
};

// Milliseconds from `start` until now.
double MillisSince(std::chrono::steady_clock::time_point start);

}  // namespace testsupport
