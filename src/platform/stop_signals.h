// Requests from outside to end the process: SIGINT (Ctrl-C), SIGTERM and SIGHUP on POSIX;
// Ctrl+C, Ctrl+Break, closing the console window, logoff and shutdown on Windows.
//
// While no StopSignals lives, they end the process the system's way. While one lives, the
// first request is caught instead: it is recorded and the callbacks of the living StopSignals
// run once, on a thread of their own, so that the run can stop its work, remove what it made
// and end itself with ExitStatus(). A second request ends the process at once, with the status
// of the first.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class StopSignals {
 public:
  // `onStop` (may be empty) runs at the first request, on another thread than the caller's.
  explicit StopSignals(std::function<void()> onStop = {});
  // Waits for a running `onStop`; the last one to go gives the requests back to the system.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The conventional status of the first request caught in this process, 128 + the signal's
  // number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP; on Windows 130 for Ctrl+C and
  // Ctrl+Break, 129 for a closed console window, 143 for logoff and shutdown. 0 while none
  // was caught.
  static int ExitStatus();

 private:
  uint64_t id_;
};

}  // namespace platform
