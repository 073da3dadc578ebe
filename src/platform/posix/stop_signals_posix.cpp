// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP. The handler only records the signal and
// writes a byte to a pipe (both safe in a signal handler); a thread reading the pipe runs the
// callbacks, which may take locks.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/stop_signals_internal.h"

namespace platform::stopsignals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kStop = 's';
constexpr char kQuit = 'q';

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];
std::thread g_watcher;

void onSignal(int signal) {
  // A second request ends the process at once.
  if (!Record(signal)) ::_exit(128 + Recorded());
  const int saved = errno;
  (void)!::write(g_pipe[1], &kStop, 1);
  errno = saved;
}

void watch(int fd) {
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == kQuit) return;
    RunCallbacks();
  }
}

}  // namespace

void InstallHooks() {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
  if (g_pipe[0] >= 0) {
    try {
      g_watcher = std::thread(watch, g_pipe[0]);
    } catch (const std::system_error&) {
      // Without the thread the request is still recorded; nothing is called back.
    }
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // the run's own system calls go on; the callbacks stop it
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

void RemoveHooks() {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &kQuit, 1);
  if (g_watcher.joinable()) g_watcher.join();
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace platform::stopsignals
