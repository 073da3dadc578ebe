// How this system opens a URL in the user's browser.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace platform {

// The program that opens URLs and the arguments that come before the URL.
struct UrlOpener {
  std::string program;
  std::vector<std::string> args;
};

// The system's opener: on Windows the URL handler of the system directory's rundll32; on
// POSIX the program BROWSER names (one program, run with the URL as its only argument, never
// through a shell), else xdg-open (open on macOS), found on PATH.
util::Result<UrlOpener> DefaultUrlOpener();

}  // namespace platform
