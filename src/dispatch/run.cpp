#include <cstdio>
#include <string>

#include "dispatch/dispatch.h"
#include "platform/env.h"
#include "platform/envmerge.h"
#include "platform/process.h"

namespace dispatch {

int Run(const std::string& module, const std::vector<std::string>& args,
        const std::vector<std::string>& env) {
  auto path = Find(module);
  if (!path) {
    std::fprintf(stderr, "vantrel: %s\nrun `vantrel list` to see installed and available modules.\n",
                 path.error().message().c_str());
    return 1;
  }

  // The module variables come last, so they override inherited ones of the same name.
  std::vector<std::string> childEnv = platform::Environ();
  if (!env.empty()) childEnv = platform::MergeEnv(childEnv, env);

  // The child writes to the core's own streams; flush what the core may have buffered so
  // that its output cannot appear after the child's.
  std::fflush(stdout);
  std::fflush(stderr);
  auto status = platform::RunAndWait(*path, args, childEnv);
  if (!status) {
    std::fprintf(stderr, "vantrel: failed to run %s: %s\n", path->c_str(),
                 status.error().message().c_str());
    return 1;
  }
  return *status;
}

}  // namespace dispatch
