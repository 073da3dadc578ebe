/*
 * Runs a program under a new pseudo-terminal, types scripted keys or sends signals to it, and
 * collects everything it writes. RunInPty builds the argument list and environment, opens the
 * terminal at the requested size, records its mode, and forks a child that takes the terminal as
 * its controlling terminal and standard streams before exec. The parent reads the master side in
 * 10 ms polls. It types each PtyKeys entry in order once its text has appeared and its delay has
 * passed, and reaps the child or kills it at the deadline. Afterwards it compares the terminal's
 * mode with the recorded one.
 */
#include "pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "binary_runner.h"
#include "child_env.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// TERM is set before the options are applied, so options.env or options.unset can still replace or
// remove it.
std::vector<std::string> childEnvironment(const PtyOptions& options) {
  EnvMap vars = InheritedEnvironment(options.inherit_env);
  vars["TERM"] = "xterm-256color";
  OverrideEnvironment(vars, options.unset, options.env);
  return EnvironmentStrings(vars);
}

// The program's path: as given when it holds a slash, else the first match along PATH.
std::string resolveProgram(const std::string& program) {
  // An empty PATH entry stands for the current directory: with PATH ":/bin", "prog" tries "./prog"
  // and then "/bin/prog". When nothing matches, the bare name is returned and left to execve.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The "<=" lets a trailing colon yield one last empty entry, which is tried as ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

// Only the flag words and control characters are compared, so speed settings play no part in
// whether the mode counts as restored.
bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Retries on EINTR and otherwise stops at the first failed or zero-byte write, so the tail of the
// bytes can go unwritten.
void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace

PtyResult RunInPty(const std::string& program, const PtyOptions& options) {
  std::vector<std::string> argv_strings;
  // With a runner, the runner is the one resolved along PATH and the program follows it
  // unresolved, as its argument.
  if (const std::string runner = RunnerFor(program); !runner.empty()) {
    argv_strings.push_back(resolveProgram(runner));
  }
  argv_strings.push_back(argv_strings.empty() ? resolveProgram(program) : program);
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = childEnvironment(options);
  auto argv = CStrings(argv_strings);
  auto envp = CStrings(env_strings);

  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = options.rows;
  size.ws_col = options.cols;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // login_tty duplicates the slave onto descriptors 0 to 2, which do not inherit close-on-exec.
  // The program therefore gets the terminal as its streams but not these two extra handles.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios before{};
  // The mode before the program runs, for the comparison after it ends.
  tcgetattr(slave, &before);

  pid_t pid = fork();
  if (pid < 0) {
    close(master);
    close(slave);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // Child: the terminal becomes its controlling terminal and its three standard streams.
    close(master);
    // Setup failures exit 126 and a failed exec exits 127, so the two can be told apart in the
    // status.
    if (login_tty(slave) != 0) _exit(126);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // An ignored SIGPIPE would survive exec; resetting it gives the program the default action.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // The parent keeps its own handle on the terminal, so its mode can still be read after the
  // program has exited; reading the master then never reports end of file, so the loop ends
  // on the program's exit instead.
  PtyResult result;
  auto deadline = Clock::now() + options.timeout;
  std::optional<Clock::time_point> key_due;
  int wstatus = 0;
  bool exited = false;
  char buf[65536];
  // Waits up to wait_ms for the first chunk, then drains whatever else is pending without waiting,
  // because wait_ms drops to 0.
  auto readAvailable = [&](int wait_ms) {
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, wait_ms) > 0 && (pfd.revents & POLLIN)) {
      ssize_t r = read(master, buf, sizeof buf);
      if (r <= 0) break;
      result.output.append(buf, static_cast<size_t>(r));
      wait_ms = 0;
    }
  };
  while (!exited) {
    // Output is read first so that a key's trigger text written just now is found on this pass.
    readAvailable(10);
    // Type the next keys once their text has appeared and their delay has passed.
    while (result.keys_typed < options.keys.size()) {
      const PtyKeys& next = options.keys[result.keys_typed];
      // The delay counts from the moment the trigger text is first seen, not from the previous
      // key. For example, with after "Password:" and delay 200 ms, the bytes go out on the first
      // pass at least 200 ms after the prompt showed.
      if (!key_due) {
        if (!next.after.empty() && result.output.find(next.after) == std::string::npos) break;
        key_due = Clock::now() + next.delay;
      }
      // A key not yet due also holds back every later key, which keeps them in order.
      if (Clock::now() < *key_due) break;
      if (next.signal != 0) {
        kill(pid, next.signal);
      } else {
        writeAll(master, next.bytes);
      }
      ++result.keys_typed;
      key_due.reset();
    }
    pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) {
      exited = true;
    } else if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      result.timed_out = true;
      exited = true;
    }
  }
  // Gives up to 50 ms more to collect output written just before exit.
  readAvailable(50);  // what the program wrote just before it ended

  termios after{};
  // This works after the child is gone only because the parent still holds the slave open.
  result.mode_restored = tcgetattr(slave, &after) == 0 && sameMode(before, after);
  close(master);
  close(slave);
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

PtyResult RunVantrelInPty(const PtyOptions& options) { return RunInPty(VantrelBin(), options); }

}  // namespace testsupport
