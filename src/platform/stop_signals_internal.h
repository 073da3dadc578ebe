// What the POSIX and Win32 halves of StopSignals share with its common part.
#pragma once

namespace platform::stopsignals {

// The system's hooks, installed when the first StopSignals is made and removed when the last
// one goes (calls are serialised by the common part).
void InstallHooks();
void RemoveHooks();

// Records `signal` as the first request; false when one was recorded before. Safe in a signal
// handler (a lock-free atomic).
bool Record(int signal);
// The first request's signal number, or 0.
int Recorded();
// Runs the callbacks of the living StopSignals (not in a signal handler).
void RunCallbacks();

}  // namespace platform::stopsignals
