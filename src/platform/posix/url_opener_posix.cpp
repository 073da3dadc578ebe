#include "platform/env.h"
#include "platform/process.h"
#include "platform/url_opener.h"

namespace platform {

util::Result<UrlOpener> DefaultUrlOpener() {
  // BROWSER names one program, run with the URL as its only argument; it is not handed to
  // a shell, so nothing in it or in the URL can change what runs.
  std::string program = GetenvOr("BROWSER");
  if (program.empty()) {
#if defined(__APPLE__)
    program = "open";
#else
    program = "xdg-open";
#endif
  }
  VT_TRY_ASSIGN(std::string path, LookPath(program));
  return UrlOpener{path, {}};
}

}  // namespace platform
