// Stop requests on Windows: the console's control events. The system calls the handler on a
// thread of its own, so the callbacks run right there.
#include <windows.h>

#include "platform/stop_signals_internal.h"

namespace platform::stopsignals {
namespace {

// The POSIX signal each event stands for, so that both builds end with the same statuses.
int signalFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return 2;  // SIGINT
    case CTRL_CLOSE_EVENT:
      return 1;  // SIGHUP
    default:
      return 15;  // SIGTERM: logoff, shutdown
  }
}

BOOL WINAPI onControl(DWORD event) {
  // A second request ends the process at once.
  if (!Record(signalFor(event)))
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + Recorded()));
  RunCallbacks();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // For the other events the system ends the process as soon as the handler returns (or a few
  // seconds later at most): hold it here while the run cleans up and ends itself.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void InstallHooks() { SetConsoleCtrlHandler(onControl, TRUE); }

void RemoveHooks() { SetConsoleCtrlHandler(onControl, FALSE); }

}  // namespace platform::stopsignals
