// Process entry on Windows: binary standard streams, a UTF-8 console and the wide-character
// command line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cmdline_quote.h"
#include "platform/entry.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

UINT g_savedOutputCodePage = 0;

void restoreOutputCodePage() {
  if (g_savedOutputCodePage != 0) SetConsoleOutputCP(g_savedOutputCodePage);
}

}  // namespace

void PrepareStandardStreams() {
  // Text mode would turn every "\n" into "\r\n" and stop reading at a ctrl-Z; output and
  // input are the program's exact bytes instead. Streams that are not open are left alone.
  for (FILE* f : {stdin, stdout, stderr}) {
    const int fd = _fileno(f);
    if (fd >= 0) _setmode(fd, _O_BINARY);
  }
  // The program's own console output goes through the wide-character interface; the code
  // page matters for the bytes that modules write to the same console.
  const UINT previous = GetConsoleOutputCP();
  if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    g_savedOutputCodePage = previous;
    std::atexit(restoreOutputCodePage);
  }
}

std::vector<std::string> CommandLineArgs(int, char**) {
  // Split here rather than by CommandLineToArgvW: importing shell32.dll would load it, and
  // user32 and gdi32 with it, at every start.
  std::vector<std::string> args = SplitWindowsCommandLine(win32::Narrow(GetCommandLineW()));
  args.erase(args.begin());
  return args;
}

}  // namespace platform
