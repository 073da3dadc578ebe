// Runs a program under a real pseudo-terminal, as if a user started it in a terminal window:
// its standard streams are the terminal, key presses can be typed into it, and everything it
// writes to the terminal (escape sequences included) is collected. Afterwards it tells whether
// the program left the terminal's mode as it found it.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Bytes typed into the terminal once `after` has appeared in the output (at once when empty),
// `delay` later. Keys are typed in order; a key whose text never appears is not typed.
struct PtyKeys {
  std::string after;
  std::string bytes;  // e.g. "\x03" for ctrl-c
  std::chrono::milliseconds delay{0};
  int signal = 0;  // when not 0: this signal is sent to the program instead of typing
};

struct PtyOptions {
  std::vector<std::string> args;           // arguments after the program name
  std::map<std::string, std::string> env;  // variables to set (override the inherited ones)
  std::vector<std::string> unset;          // variables to remove
  bool inherit_env = true;                 // start from this process's environment
  std::string cwd;                         // working directory; empty: this process's
  unsigned short rows = 24, cols = 80;     // the terminal's size
  std::vector<PtyKeys> keys;
  std::chrono::seconds timeout{60};  // the program is killed after this long
};

struct PtyResult {
  int status = -1;  // exit status, or 128 + signal number
  bool timed_out = false;
  std::string output;          // everything written to the terminal
  size_t keys_typed = 0;       // how many entries of PtyOptions::keys were typed
  bool mode_restored = false;  // the terminal's mode (termios) afterwards equals the one before
};

// Runs `program` (a path, or a name searched along PATH) under a new pseudo-terminal. TERM is
// "xterm-256color" unless the options set or unset it. RunnerFor(program) is put in front of
// the program as in RunProgram. Throws std::runtime_error when it cannot start.
PtyResult RunInPty(const std::string& program, const PtyOptions& options);
// Runs the vantrel binary under test ($VANTREL_BIN).
PtyResult RunVantrelInPty(const PtyOptions& options);

}  // namespace testsupport
