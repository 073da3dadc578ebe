#include "support/scoped_env.h"

#include <cstdlib>

namespace testsupport {
namespace {

#ifdef _WIN32
// _putenv_s changes the process environment too, where the program's Getenv looks.
void set_variable(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}
void unset_variable(const std::string& name) { _putenv_s(name.c_str(), ""); }
#else
void set_variable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}
void unset_variable(const std::string& name) { unsetenv(name.c_str()); }
#endif

}  // namespace

ScopedEnv::~ScopedEnv() {
  // Restored in reverse order so that a variable set twice ends with its first saved value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      set_variable(it->first, *it->second);
    } else {
      unset_variable(it->first);
    }
  }
}

void ScopedEnv::Remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  set_variable(name, value);
  return *this;
}

ScopedEnv& ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  unset_variable(name);
  return *this;
}

}  // namespace testsupport
