#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/env.h"
#include "platform/envmerge.h"
#include "platform/path.h"
#include "platform/posix/os_error.h"
#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

util::Error StartError(const std::string& path, int err) {
  return util::Error("start " + path + ": " + posix::ErrorText(err));
}

// A NULL-terminated array of C strings pointing into `items`, which must outlive it.
std::vector<char*> CStrings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> Argv(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// This process's environment with `extra` merged in, as posix_spawn takes it: a
// null-terminated array of environ's own strings and those of `extra` (which must outlive
// it). Nothing is copied: the dispatch road runs this with the whole environment, and each
// array is sized once and freed as soon as it is no longer needed, so the run's heap stays
// within as few pages as it can.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& extra) {
  size_t inherited = 0;
  while (environ != nullptr && environ[inherited] != nullptr) ++inherited;
  std::vector<std::string_view> entries;
  entries.reserve(inherited + extra.size());
  entries.assign(environ, environ + inherited);
  entries.insert(entries.end(), extra.begin(), extra.end());
  const std::span<const std::string_view> all(entries);
  const std::vector<std::string_view> merged =
      MergeEnv(all.first(inherited), all.subspan(inherited));
  std::vector<std::string_view>().swap(entries);
  std::vector<char*> out;
  out.reserve(merged.size() + 1);
  // Each merged entry is one of the given ones whole, so it ends in its terminating NUL.
  for (std::string_view entry : merged) out.push_back(const_cast<char*>(entry.data()));
  out.push_back(nullptr);
  return out;
}

// Waits for `pid`, retrying when a signal interrupts the wait.
int WaitFor(pid_t pid, int* status) {
  for (;;) {
    if (::waitpid(pid, status, 0) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool HasSeparator(const std::string& s) { return s.find('/') != std::string::npos; }

}  // namespace

util::Result<std::string> ExecutablePath() {
  // The kernel's link already names the file with every symbolic link resolved. Read into
  // the result itself, grown only for a long path: a PATH_MAX buffer on the stack would
  // cost every start a page of stack.
  std::string path(128, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return util::Fail("readlink /proc/self/exe: " + posix::ErrorText(errno));
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= PATH_MAX)
      return util::Fail("readlink /proc/self/exe: " + posix::ErrorText(ENAMETOOLONG));
    path.resize(path.size() * 4);
  }
}

util::Result<int> RunAndWait(const std::string& path, const std::vector<std::string>& args,
                             const std::vector<std::string>& env,
                             const std::function<void()>& whileRunning) {
  std::vector<std::string> argvStrings = Argv(path, args);
  std::vector<char*> argv = CStrings(argvStrings);
  std::vector<char*> envp;
  if (!env.empty()) envp = ChildEnvironment(env);

  // posix_spawn (a vfork-style clone in glibc) keeps the start cheap, and reports a failed
  // exec (missing file, not an executable) as its own result. No file actions: the child
  // gets this process's standard streams as they are.
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(),
                          env.empty() ? environ : envp.data());
  if (err != 0) return util::Fail(StartError(path, err));
  if (whileRunning) whileRunning();

  int status = 0;
  if (int waitErr = WaitFor(pid, &status); waitErr != 0)
    return util::Fail("wait " + path + ": " + posix::ErrorText(waitErr));
  // A child ended by a signal has no exit status of its own.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

util::Status StartDetached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argvStrings = Argv(path, args);
  std::vector<char*> argv = CStrings(argvStrings);

  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return util::Fail("open /dev/null: " + posix::ErrorText(errno));
  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(devnull);
    return util::Fail("pipe: " + posix::ErrorText(err));
  }

  // Fork twice: the intermediate child exits at once and is reaped here, so the program
  // itself is adopted by init and never becomes a zombie of this process. Only
  // async-signal-safe calls run between fork and exec.
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(devnull);
    ::close(report[0]);
    ::close(report[1]);
    return util::Fail(StartError(path, err));
  }
  if (child == 0) {
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execve(path.c_str(), argv.data(), environ);
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    if (grandchild < 0) {
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
    }
    ::_exit(0);
  }

  ::close(devnull);
  ::close(report[1]);
  int status = 0;
  WaitFor(child, &status);
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) return util::Fail(StartError(path, childErr));
  return {};
}

bool IsExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::eaccess(path.c_str(), X_OK) == 0;
}

util::Result<std::string> LookPath(const std::string& file) {
  auto notFound = [&] {
    return util::Fail("look up " + file + ": executable file not found in PATH");
  };
  if (file.empty()) return notFound();
  if (HasSeparator(file)) {
    // Checked as given; a relative result would be found through the working directory.
    if (file.front() != '/' || !IsExecutable(file)) return notFound();
    return file;
  }
  std::string path = GetenvOr("PATH");
  size_t start = 0;
  for (;;) {
    size_t end = path.find(kPathListSeparator, start);
    std::string dir =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty entries would mean the working directory; relative entries are found through
    // it too. Neither counts.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = JoinPath({dir, file});
      if (IsExecutable(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return notFound();
}

}  // namespace platform
