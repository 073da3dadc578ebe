/*
 * Runs a child for the fault tests on POSIX. The constructor builds argv and the environment,
 * points the three standard streams at files in the object's scratch directory, then forks and
 * execs. Kill and Signal act only while the child is unreaped, and Wait polls for its end within a
 * bound and then reads the output files. The destructor kills and reaps a child that nobody waited
 * for, so a failing test leaves no running process behind.
 */
#include "fault_process.h"

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "child_env.h"

namespace testsupport {
namespace {

// A program named without a directory (a runner such as "wine") along PATH, so that the
// child can exec it directly.
std::string resolveProgram(const std::string& program) {
  // execve does not search PATH, so a bare name is looked up here. A name with a slash is used as
  // given.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Looping while start <= size also covers a trailing colon, and an empty entry means the current
  // directory: "/usr/bin:" tries /usr/bin/x, then ./x. If nothing is found the name stays as it
  // is, execve fails and the child exits 127.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate =
        (end == start ? "." : dirs.substr(start, end - start)) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

int openOrThrow(const std::string& path, int flags) {
  // O_CLOEXEC keeps these descriptors out of any other child forked meanwhile. dup2 onto 0, 1 and
  // 2 gives this child copies without the flag.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  return fd;
}

std::string readOrEmpty(const std::string& path) {
  try {
    return ReadTextFile(path);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const RunOptions& options,
                           ChildLimits limits) {
  // The argument and environment strings are built before fork, because the child may only make
  // async-signal-safe calls.
  std::vector<std::string> argvStrings = ProgramArgv(program, options);
  argvStrings[0] = resolveProgram(argvStrings[0]);
  std::vector<std::string> envStrings = ProgramEnvironment(program, options);
  auto argv = CStrings(argvStrings);
  auto envp = CStrings(envStrings);

  WriteTextFile(scratch_.file("stdin"), options.stdin_data);
  const int in = openOrThrow(scratch_.file("stdin"), O_RDONLY);
  const int out = openOrThrow(scratch_.file("stdout"), O_WRONLY | O_CREAT | O_TRUNC);
  const int err = openOrThrow(scratch_.file("stderr"), O_WRONLY | O_CREAT | O_TRUNC);
  // The limit is filled in before fork for the same reason.
  rlimit fsize{};
  if (limits.file_size >= 0) {
    fsize.rlim_cur = fsize.rlim_max = static_cast<rlim_t>(limits.file_size);
  }

  // Between fork and exec only async-signal-safe calls: the test process has threads.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Exit status 126 marks a setup failure in the child, and 127 a failed exec.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (limits.file_size >= 0) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGXFSZ, &ignore, nullptr);  // an ignored signal stays ignored across exec
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // errno is saved here because the close calls below may change it.
  const int forkErrno = errno;
  ::close(in);
  ::close(out);
  ::close(err);
  // The parent's copies are already closed, so a failed fork leaks no descriptor.
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(forkErrno));
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    Kill();
    Wait(std::chrono::seconds(30));
  }
}

void ChildProcess::Kill() { Signal(SIGKILL); }

void ChildProcess::Signal(int signal) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, signal);
}

RunResult ChildProcess::Wait(std::chrono::milliseconds bound) {
  if (reaped_) return result_;
  // Polling with WNOHANG every millisecond lets the deadline be checked; a blocking wait could not
  // keep the bound.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int wstatus = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_) break;
    // A waitpid error other than EINTR throws and leaves the child marked unreaped.
    if (done < 0 && errno != EINTR)
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      result_.timed_out = true;
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reaped_ = true;
  if (WIFEXITED(wstatus)) {
    result_.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    // A death by signal is reported as 128 plus the signal number, e.g. 137 for SIGKILL (9). Any
    // other wait status leaves status at its default.
    result_.status = 128 + WTERMSIG(wstatus);
  }
  // The files are read only after the child is reaped, so they hold everything it wrote.
  result_.out = readOrEmpty(scratch_.file("stdout"));
  result_.err = readOrEmpty(scratch_.file("stderr"));
  return result_;
}

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace testsupport

#endif  // _WIN32
