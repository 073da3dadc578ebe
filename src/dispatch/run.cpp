#include <cstdio>
#include <string>

#include "dispatch/dispatch.h"
#include "platform/process.h"
#include "platform/text_output.h"
#include "util/quote.h"

namespace dispatch {

int Run(const std::string& module, const std::vector<std::string>& args,
        const std::vector<std::string>& env, void (*alongside)()) {
  auto path = Find(module);
  if (!path) {
    if (alongside != nullptr) alongside();
    platform::WriteText(stderr,
                        "vantrel: " + path.error().message() +
                            "\nrun `vantrel list` to see installed and available modules.\n");
    return 1;
  }

  // The child writes to the core's own streams; flush what the core may have buffered so
  // that its output cannot appear after the child's.
  std::fflush(stdout);
  std::fflush(stderr);
  // The module variables are added to the inherited environment, overriding variables of
  // the same name.
  bool started = false;
  auto status = platform::RunAndWait(*path, args, env, [&] {
    started = true;
    if (alongside != nullptr) alongside();
  });
  if (!status) {
    if (!started && alongside != nullptr) alongside();
    // The path holds the module name as typed.
    platform::WriteText(stderr, "vantrel: failed to run " + util::EscapeNonPrintable(*path) + ": " +
                                    util::EscapeNonPrintable(status.error().message()) + "\n");
    return 1;
  }
  return *status;
}

}  // namespace dispatch
