#include "archive_builder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "temp_dir.h"

namespace testsupport {
namespace {

// Runs a host tool directly (never through $VANTREL_RUNNER, which is for the binary under
// test) in `cwd`, with its output discarded; gives its exit status.
int runTool(const std::string& cwd, const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the entries under a scratch directory, runs `tool args... paths...` there and gives
// the bytes of `out` made by it.
std::string pack(const std::vector<ArchiveEntry>& entries, const std::string& tool,
                 std::vector<std::string> args, const std::string& out) {
  TempDir dir;
  const std::string root = dir.file("root");
  std::filesystem::create_directories(root);
  for (const auto& e : entries) {
    std::string path = root + "/" + e.path;
    WriteTextFile(path, e.content);
    ::chmod(path.c_str(), static_cast<mode_t>(e.mode));
    args.push_back(e.path);
  }
  args.insert(args.begin(), tool);
  if (runTool(root, args) != 0) throw std::runtime_error(tool + " failed");
  return ReadTextFile(out);
}

}  // namespace

std::string MakeTarGz(const std::vector<ArchiveEntry>& entries) {
  TempDir out;
  const std::string file = out.file("a.tar.gz");
  return pack(entries, "/usr/bin/tar", {"-czf", file}, file);
}

std::string MakeZip(const std::vector<ArchiveEntry>& entries) {
  TempDir out;
  const std::string file = out.file("a.zip");
  return pack(entries, "/usr/bin/zip", {"-q", file}, file);
}

}  // namespace testsupport
