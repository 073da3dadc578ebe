// Starts a real browser for the sign-in tests: headless Chromium loads the URL it is given,
// follows every redirect (sign-in page, loopback callback, success page) and ends once the
// last page has loaded. Run by `vantrel auth login` as its BROWSER program.
//
// Chromium is the program named by VANTREL_CHROMIUM, else "chromium" or "chromium-browser"
// on PATH. It gets a fresh profile directory, removed afterwards, and is killed if it runs
// longer than 90 seconds. Exit status: Chromium's, or 127 when it cannot be found.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string FindChromium() {
  if (const char* named = std::getenv("VANTREL_CHROMIUM"); named && *named) return named;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (const char* name : {"chromium", "chromium-browser"}) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      }
      start = end + 1;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string chromium = FindChromium();
  if (chromium.empty()) return 127;

  std::string tmpl = (std::filesystem::temp_directory_path() / "vantrel-chromium-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string profile = tmpl;

  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile,
                                   "--dump-dom",
                                   argv[1]};
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(chromium.c_str(), cargs.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (;;) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  if (pid < 0) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
