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

#if defined(_WIN32)
// rundll32 is taken from the system directory by its full path: a PATH search could start a
// planted rundll32.exe from a directory listed earlier.
util::Result<Opener> DefaultOpener() {
  VT_TRY_ASSIGN(std::string rundll32, platform::SystemProgramPath("rundll32.exe"));
  return Opener{rundll32, {"url.dll,FileProtocolHandler"}};
}
#else
util::Result<Opener> DefaultOpener() {
  // BROWSER names one program, run with the URL as its only argument; it is not handed to
  // a shell, so nothing in it or in the URL can change what runs.
  std::string program = platform::GetenvOr("BROWSER");
  if (program.empty()) {
#if defined(__APPLE__)
    program = "open";
#else
    program = "xdg-open";
#endif
  }
  VT_TRY_ASSIGN(std::string path, platform::LookPath(program));
  return Opener{path, {}};
}
#endif

}  // namespace

util::Status Open(const std::string& url) {
  VT_TRY_ASSIGN(Opener opener, DefaultOpener());
  opener.args.push_back(url);
  return platform::StartDetached(opener.program, opener.args);
}

}  // namespace browser
