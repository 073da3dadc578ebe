// Console services: terminal detection and width, virtual-terminal output and raw keyboard
// input while a live display runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/error.h"

namespace platform {

// True when `f` is an interactive terminal (on Windows also a Cygwin/MSYS pseudo-terminal
// pipe). A null file gives false.
bool IsTerminal(FILE* f);

// The terminal's width in columns, or nothing when it cannot be read.
std::optional<int> ConsoleWidth(FILE* f);

// Makes `f` interpret escape sequences. Returns the operation that puts the previous output
// mode back (a no-op when nothing had to change), or an error when the mode could not be set.
// POSIX terminals always interpret them: nothing changes.
util::Result<std::function<util::Status()>> EnableVirtualTerminal(FILE* f);

// True when the terminal shows 24-bit colour even without TERM/COLORTERM saying so (the
// Windows console with virtual-terminal processing). False on POSIX.
bool ConsoleHasNativeTrueColor();

// True when the process was started by double-clicking it in Explorer: the console belongs to
// this process alone and its output goes to that console, not to a pipe or file. Always false
// on POSIX.
bool StartedFromExplorer();

// Console input in raw mode for as long as the object lives: no echo, no line editing and no
// signal keys, so ctrl-c arrives as the byte 0x03. The previous mode is restored on
// destruction.
class RawInput {
 public:
  // Switches the standard input's terminal to raw mode; an error when standard input is not a
  // terminal or its mode cannot be changed.
  static util::Result<std::unique_ptr<RawInput>> Enable();
  ~RawInput();
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  // Waits at most `timeout` for input and returns what is available (empty on timeout).
  std::string Read(std::chrono::milliseconds timeout);

  struct Impl;

 private:
  explicit RawInput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
