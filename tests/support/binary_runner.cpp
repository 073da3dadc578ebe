#include "binary_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/child_env.h"
#include "support/target.h"
#include "support/temp_dir.h"

extern char** environ;

namespace testsupport {
namespace {

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string("test environment lacks ") + name);
  }
  return value;
}

// A host PATH value ("a:b", or already ";"-separated) as a Windows one.
std::string windows_path_list(const std::string& value) {
  if (value.find(';') != std::string::npos) return value;
  std::vector<std::string> dirs;
  size_t start = 0;
  for (size_t colon; (colon = value.find(':', start)) != std::string::npos; start = colon + 1) {
    dirs.push_back(value.substr(start, colon - start));
  }
  dirs.push_back(value.substr(start));
  return TargetPathList(dirs);
}

// The Windows target runs under a runner such as wine, which sets the program's PATH, user
// profile and temporary directory itself. So a PATH meant for the program goes to WINEPATH
// (Wine puts it before the system directories), while the runner keeps this process's PATH,
// TMPDIR (Wine keeps its server files there) and WINE* settings (unless the test sets one);
// the configuration directory and the fixture module's record file are handed over in drive
// form.
void adapt_for_windows_target(std::map<std::string, std::string>& vars, const RunOptions& options) {
  if (auto path = options.env.find("PATH"); path != options.env.end()) {
    vars["WINEPATH"] = windows_path_list(path->second);
  }
  for (const char* name : {"PATH", "TMPDIR"}) {
    if (const char* own = std::getenv(name)) {
      vars[name] = own;
    } else {
      vars.erase(name);
    }
  }
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (!entry.starts_with("WINE") || eq == std::string::npos) continue;
    // A WINE* setting the test asks for (WINEDEBUG, say) wins over this process's own.
    const std::string name = entry.substr(0, eq);
    if (name != "WINEPATH" && !options.env.contains(name)) vars[name] = entry.substr(eq + 1);
  }
  for (const char* name : {"XDG_CONFIG_HOME", "VANTREL_FIXTURE_RECORD"}) {
    if (auto it = vars.find(name); it != vars.end()) it->second = TargetPath(it->second);
  }
}

std::vector<std::string> child_environment(const RunOptions& options, bool through_runner) {
  EnvMap vars = InheritedEnvironment(options.inherit_env);
  OverrideEnvironment(vars, options.unset, options.env);
  if (through_runner && OnWindowsTarget()) adapt_for_windows_target(vars, options);
  return EnvironmentStrings(vars);
}

}  // namespace

std::string RunnerFor(const std::string& program) {
  const char* runner = std::getenv("VANTREL_RUNNER");
  if (runner == nullptr || *runner == '\0') return "";
  // A Windows executable begins with "MZ", whatever its name.
  char magic[2] = {};
  std::ifstream in(program, std::ios::binary);
  return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z' ? runner : "";
}

std::string VantrelBin() { return required_env("VANTREL_BIN"); }
std::string FixtureModule() { return required_env("VANTREL_FIXTURE_MODULE"); }
std::string TestProgramsDir() { return required_env("VANTREL_TEST_PROGRAMS"); }
std::string MinimalLauncher() { return required_env("VANTREL_MINIMAL_LAUNCHER"); }

std::vector<std::string> ProgramArgv(const std::string& program, const RunOptions& options) {
  std::vector<std::string> argv;
  if (const std::string runner = RunnerFor(program); !runner.empty()) argv.push_back(runner);
  argv.push_back(program);
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  return argv;
}

std::vector<std::string> ProgramEnvironment(const std::string& program, const RunOptions& options) {
  return child_environment(options, !RunnerFor(program).empty());
}

namespace {

RunResult run_once(const std::string& program, const RunOptions& options) {
  std::vector<std::string> argv_strings = ProgramArgv(program, options);
  std::vector<std::string> env_strings = ProgramEnvironment(program, options);
  auto argv = CStrings(argv_strings);
  auto envp = CStrings(env_strings);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }

  RunResult result;
  // A child that exits without reading its input must not kill us with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, static_cast<int>(std::min<long>(left.count(), 1000))) < 0 && errno != EINTR) {
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w =
            write(in_fd, options.stdin_data.data() + written, options.stdin_data.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == options.stdin_data.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

// Wine's own start-up failure: the Wine server dropped the connection of a process before
// its first thread had an id (":0:"), so none of the program's code ran. Seen under load in
// CI now and then; the run is the runner's failure, not the program's.
bool runner_failed_at_start(const RunResult& r) {
  return r.status != 0 && r.out.empty() && r.err.starts_with("wine client error:0: ");
}

}  // namespace

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  RunResult result = run_once(program, options);
  // Once more when the runner failed before the program started: nothing of it ran, so
  // nothing is repeated.
  if (!RunnerFor(program).empty() && runner_failed_at_start(result)) {
    result = run_once(program, options);
  }
  return result;
}

RunResult RunVantrel(const RunOptions& options) { return RunProgram(VantrelBin(), options); }

std::string StrippedVantrel() {
  TempDir scratch;
  RunOptions strip;
  strip.args = {"-o", scratch.file("vantrel"), VantrelBin()};
  const bool stripped = RunProgram("strip", strip).status == 0;
  return ReadTextFile(stripped ? scratch.file("vantrel") : VantrelBin());
}

}  // namespace testsupport
