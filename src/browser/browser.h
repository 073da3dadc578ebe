// Opening a URL in the user's default browser.
#pragma once

#include <string>

#include "util/error.h"

namespace browser {

// Starts the browser with `url` and returns at once, without waiting for it. The URL is
// passed as one argument with no shell in between. On Windows the program is `rundll32`
// with "url.dll,FileProtocolHandler"; elsewhere the program named by BROWSER when that is
// non-empty, otherwise `xdg-open` (`open` on macOS). The error reports only a failure to
// start the program.
util::Status Open(const std::string& url);

}  // namespace browser
