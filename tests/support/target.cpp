/*
 * Works out whether the program under test is the Windows target build and rewrites host paths and
 * path lists into that build's form. OnWindowsTarget is called again by every path helper, so a
 * change to $VANTREL_TARGET takes effect on the next call.
 */
#include "support/target.h"

#include <cstdlib>
#include <cstring>

namespace testsupport {

bool OnWindowsTarget() {
#ifdef _WIN32
  // A test built for Windows tests the Windows build, whoever runs it.
  return true;
#else
  const char* target = std::getenv("VANTREL_TARGET");
  return target != nullptr && std::strcmp(target, "windows") == 0;
#endif
}

std::string TargetPath(const std::string& hostPath) {
  if (!OnWindowsTarget()) return hostPath;
  std::string out = hostPath.starts_with('/') ? "Z:" + hostPath : hostPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string TargetPathList(const std::vector<std::string>& hostDirs) {
  // An empty list gives an empty string; {"/a", "/b"} on the Windows target gives "Z:\a;Z:\b".
  const char separator = OnWindowsTarget() ? ';' : ':';
  std::string out;
  for (size_t i = 0; i < hostDirs.size(); ++i) {
    if (i > 0) out += separator;
    out += TargetPath(hostDirs[i]);
  }
  return out;
}

}  // namespace testsupport
