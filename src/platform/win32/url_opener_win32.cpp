#include "platform/process.h"
#include "platform/url_opener.h"

namespace platform {

// rundll32 is taken from the system directory by its full path: a PATH search could start a
// planted rundll32.exe from a directory listed earlier.
util::Result<UrlOpener> DefaultUrlOpener() {
  VT_TRY_ASSIGN(std::string rundll32, SystemProgramPath("rundll32.exe"));
  return UrlOpener{rundll32, {"url.dll,FileProtocolHandler"}};
}

}  // namespace platform
