#include <string>
#include <vector>

#include "browser/browser.h"
#include "platform/env.h"
#include "platform/process.h"

namespace browser {

namespace {

// The program that opens URLs and the arguments that come before the URL.
struct Opener {
  std::string program;
  std::vector<std::string> args;
};

Opener DefaultOpener() {
#if defined(_WIN32)
  return {"rundll32", {"url.dll,FileProtocolHandler"}};
#else
  // BROWSER names one program, run with the URL as its only argument; it is not handed to
  // a shell, so nothing in it or in the URL can change what runs.
  if (std::string named = platform::GetenvOr("BROWSER"); !named.empty()) return {named, {}};
#if defined(__APPLE__)
  return {"open", {}};
#else
  return {"xdg-open", {}};
#endif
#endif
}

}  // namespace

util::Status Open(const std::string& url) {
  Opener opener = DefaultOpener();
  VT_TRY_ASSIGN(std::string path, platform::LookPath(opener.program));
  opener.args.push_back(url);
  return platform::StartDetached(path, opener.args);
}

}  // namespace browser
