// Module discovery and launch. A module is an executable named "vantrel-<module>.exe",
// looked for in the managed bin directory, then beside the running vantrel, then along PATH.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace dispatch {

// Where a module executable was found.
enum source : int {
  sourceManaged = 0,   // the managed bin directory
  sourceExternal = 1,  // beside the launcher or in a PATH directory
};

// One module executable found on disk.
struct Discovered {
  std::string Module;  // the module name
  std::string Path;    // full path of the file found
  source Source = sourceManaged;
};

// Runs the module with `args` (unchanged, in order), the core's standard streams, and the
// core's environment followed by `env` (later entries win). Returns the module's exit
// status; 1 after printing the reason when it cannot be found or started. `alongside`, when
// given, is called exactly once: while the module runs, or before returning when it could
// not be found or started.
int Run(const std::string& module, const std::vector<std::string>& args,
        const std::vector<std::string>& env, void (*alongside)() = nullptr);

// The path of the executable Run would start, or the "unknown module" error.
util::Result<std::string> Find(const std::string& module);

// Every module executable that can be found, by name only, the first place in the search
// order winning; sorted by module name. Unreadable places are left out; never fails.
std::vector<Discovered> Discover();

}  // namespace dispatch
