#include <cstdio>
#include <string>
#include <utility>

#include "dispatch/dispatch.h"
#include "platform/env.h"
#include "platform/envmerge.h"
#include "platform/process.h"
#include "platform/text_output.h"
#include "util/quote.h"

namespace dispatch {

int Run(const std::string& module, const std::vector<std::string>& args,
        const std::vector<std::string>& env) {
  auto path = Find(module);
  if (!path) {
    platform::WriteText(stderr, "vantrel: " + path.error().message() +
                                    "\nrun `vantrel list` to see installed and available modules.\n");
    return 1;
  }

  // The module variables come last, so they override inherited ones of the same name.
  std::vector<std::string> childEnv = platform::Environ();
  if (!env.empty()) childEnv = platform::MergeEnv(std::move(childEnv), env);

  // The child writes to the core's own streams; flush what the core may have buffered so
  // that its output cannot appear after the child's.
  std::fflush(stdout);
  std::fflush(stderr);
  auto status = platform::RunAndWait(*path, args, childEnv);
  if (!status) {
    // The path holds the module name as typed.
    platform::WriteText(stderr, "vantrel: failed to run " + util::EscapeNonPrintable(*path) + ": " +
                                    util::EscapeNonPrintable(status.error().message()) + "\n");
    return 1;
  }
  return *status;
}

}  // namespace dispatch
