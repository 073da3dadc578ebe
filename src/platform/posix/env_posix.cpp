/*
 * Reads the process environment and derives the home and temporary directories from it.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/env.h"

extern char** environ;

namespace platform {

std::optional<std::string> Getenv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string GetenvOr(const std::string& name, std::string fallback) {
  auto value = Getenv(name);
  return value ? *value : fallback;
}

// Counts the entries first so the vector is allocated once.
std::vector<std::string> Environ() {
  size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.emplace_back(environ[i]);
  return out;
}

util::Result<std::string> HomeDir() {
  // A non-empty HOME wins; otherwise the password entry of the real user ID is used, and an empty
  // home in either is skipped.
  if (auto home = Getenv("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir && *pw->pw_dir) {
    return std::string(pw->pw_dir);
  }
  return util::Fail("$HOME is not defined");
}

std::string TempDir() {
  // An empty TMPDIR counts as unset, so "/tmp" is used.
  auto dir = GetenvOr("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

}  // namespace platform
