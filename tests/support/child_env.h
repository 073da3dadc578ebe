// Building the environment and argument vectors for the child processes the tests start.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

using EnvMap = std::map<std::string, std::string>;

// This process's environment by name; empty when `inherit` is false.
EnvMap InheritedEnvironment(bool inherit);

// Removes the names in `unset` from `vars`, then sets every entry of `set` over it.
void OverrideEnvironment(EnvMap& vars, const std::vector<std::string>& unset, const EnvMap& set);

// "NAME=value" strings in name order.
std::vector<std::string> EnvironmentStrings(const EnvMap& vars);

// Pointers into `strings` followed by a null pointer, as exec and posix_spawn take them. They
// stay valid while `strings` is neither changed nor destroyed.
std::vector<char*> CStrings(std::vector<std::string>& strings);

}  // namespace testsupport
