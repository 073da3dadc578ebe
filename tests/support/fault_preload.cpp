/*
 * Builds and uses the fault-injection library that the header describes. BuildFaultPreload writes
 * the embedded C source into a directory, compiles it with cc into a shared object and then
 * deletes the source. FaultPreloadEnv gives the variables that load that object into a child.
 * ReadFaultLog reads back the calls the child logged. The call counter lives in the loaded
 * library, so each child process counts its own watched calls from 1.
 */
#include "fault_preload.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "binary_runner.h"
#include "temp_dir.h"

namespace testsupport {
namespace {

// Each wrapper counts a call only when its first path lies under the watched directory. It finds
// the real libc function with dlsym(RTLD_NEXT) and sends SIGKILL to its own process before or
// after that function, depending on the phase. A log line that would not fit in 4200 bytes is not
// written.
constexpr const char* kSource = R"(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int calls;

static int watched(const char* path) {
  const char* dir = getenv("VANTREL_FAULT_DIR");
  return dir && *dir && path && strncmp(path, dir, strlen(dir)) == 0;
}

static void note(int n, const char* op, const char* path) {
  const char* log = getenv("VANTREL_FAULT_LOG");
  if (!log || !*log) return;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[4200];
  int len = snprintf(line, sizeof line, "%d %s %s\n", n, op, path);
  if (len > 0 && len < (int)sizeof line) (void)!write(fd, line, (size_t)len);
  close(fd);
}

/* The number of this call when it counts and the process is to die at it, else 0. */
static int step(const char* op, const char* path) {
  if (!watched(path)) return 0;
  int n = ++calls;
  note(n, op, path);
  const char* at = getenv("VANTREL_FAULT_AT");
  return at && atoi(at) == n ? n : 0;
}

static int phase_is(const char* want) {
  const char* phase = getenv("VANTREL_FAULT_PHASE");
  return phase && strcmp(phase, want) == 0;
}

int rename(const char* from, const char* to) {
  int die = step("rename", from);
  if (die && phase_is("before")) kill(getpid(), SIGKILL);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int rc = real(from, to);
  if (die && phase_is("after")) kill(getpid(), SIGKILL);
  return rc;
}

int link(const char* from, const char* to) {
  int die = step("link", from);
  if (die && phase_is("before")) kill(getpid(), SIGKILL);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  int rc = real(from, to);
  if (die && phase_is("after")) kill(getpid(), SIGKILL);
  return rc;
}

int unlink(const char* path) {
  int die = step("unlink", path);
  if (die && phase_is("before")) kill(getpid(), SIGKILL);
  int (*real)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  int rc = real(path);
  if (die && phase_is("after")) kill(getpid(), SIGKILL);
  return rc;
}
)";

}  // namespace

std::optional<std::string> BuildFaultPreload(const std::string& dir, std::string* why) {
#ifndef __linux__
  *why = "preloading a library needs Linux";
  return std::nullopt;
#else
  const std::string source = dir + "/fault_preload.c";
  const std::string library = dir + "/fault_preload.so";
  WriteTextFile(source, kSource);
  RunOptions cc;
  // -shared with -fPIC makes a loadable object, and -ldl links dlsym for the wrappers.
  cc.args = {"-shared", "-fPIC", "-O1", "-o", library, source, "-ldl"};
  RunResult built = RunProgram("cc", cc);
  // The source is removed whether or not the build worked, so only the library can stay in `dir`.
  std::filesystem::remove(source);
  if (built.status != 0) {
    *why = "no C compiler to build the preload library: " + built.err;
    return std::nullopt;
  }
  return library;
#endif
}

std::map<std::string, std::string> FaultPreloadEnv(const std::string& library) {
  std::string asan;
  if (const char* old = std::getenv("ASAN_OPTIONS"); old != nullptr && *old != '\0') {
    asan = std::string(old) + ":";
  }
  // Existing options stay ahead of the new one, joined by ':'. For example,
  // ASAN_OPTIONS=detect_leaks=0 becomes detect_leaks=0:verify_asan_link_order=0.
  return {{"LD_PRELOAD", library}, {"ASAN_OPTIONS", asan + "verify_asan_link_order=0"}};
}

std::vector<std::string> ReadFaultLog(const std::string& path) {
  std::vector<std::string> calls;
  // No log file (no counted call, or no log was asked for) gives an empty list.
  if (!std::filesystem::exists(path)) return calls;
  std::istringstream lines(ReadTextFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    // The leading counter is dropped, so "3 rename /a/b" becomes "rename /a/b". A line with no
    // blank is skipped.
    auto blank = line.find(' ');
    if (blank != std::string::npos) calls.push_back(line.substr(blank + 1));
  }
  return calls;
}

}  // namespace testsupport
