/*
 * Builds a child's environment as a name-keyed map: this process's variables, minus the removals,
 * with a test's settings on top, then flattened into "NAME=value" strings and a null-terminated
 * pointer array, in that order.
 */
#include "child_env.h"

extern char** environ;

namespace testsupport {

EnvMap InheritedEnvironment(bool inherit) {
  EnvMap vars;
  if (!inherit) return vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // An entry with no '=' is dropped; a repeated name keeps its last value, as map assignment
    // overwrites.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return vars;
}

void OverrideEnvironment(EnvMap& vars, const std::vector<std::string>& unset, const EnvMap& set) {
  for (const auto& name : unset) vars.erase(name);
  for (const auto& [name, value] : set) vars[name] = value;
}

std::vector<std::string> EnvironmentStrings(const EnvMap& vars) {
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace testsupport
