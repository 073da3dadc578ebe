// Environment lists: merging the parent's environment with variables for a child.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace platform {

// Whether the platform compares environment variable names without regard to case.
#ifdef _WIN32
inline constexpr bool kEnvNamesIgnoreCase = true;
#else
inline constexpr bool kEnvNamesIgnoreCase = false;
#endif

// The name part of a "NAME=value" entry (everything when there is no "="). A leading "=" is
// part of the name, as in the per-drive variables "=C:=C:\dir" of Windows.
std::string_view EnvName(std::string_view entry);

// `base` followed by `extra`, each name kept once: where a name occurs more than once the
// later entry wins and takes the place of the first one, so the order of first appearance is
// kept. Names compare without regard to (ASCII) case when `ignoreCase` is set. The result
// views the winning entries themselves (no copies), so it lives as long as they do.
std::vector<std::string_view> MergeEnv(std::span<const std::string_view> base,
                                       std::span<const std::string_view> extra,
                                       bool ignoreCase = kEnvNamesIgnoreCase);

}  // namespace platform
