// Helpers shared by the files of the dispatch namespace.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace dispatch {

// The executable name of a module: "vantrel-" + module + ".exe".
std::string executableName(std::string_view module);

// The directory of the running vantrel executable, symbolic links resolved when possible.
util::Result<std::string> launcherDir();

// Whether `path` exists (links followed) and is not a directory.
bool isExecutableFile(const std::string& path);

}  // namespace dispatch
