// The terminal side of a live display: draws a view in place (cursor-up and erase-line), keeps
// console input in raw mode and throws every key away (ctrl-c included), catches requests to
// stop the process (signals, console events), and always puts the terminal back when it ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/stop_signals.h"

namespace term {

class LiveScreen {
 public:
  // `width` is the terminal's width; longer lines are cut so the redraw stays in place.
  LiveScreen(FILE* out, int width);
  // Puts the terminal back (input mode, cursor) if Finish or Abort did not already.
  ~LiveScreen();
  LiveScreen(const LiveScreen&) = delete;
  LiveScreen& operator=(const LiveScreen&) = delete;

  // Replaces what was drawn last with `view`; nothing is written when it did not change.
  void Draw(const std::string& view);
  // Reads and discards pending key presses without waiting.
  void DiscardInput();
  // True once a request to stop the process arrived (also one caught before the screen opened).
  bool Interrupted() const;
  // Normal end: draws `finalView` once more, clears the cursor line and restores the terminal.
  // A view ending in a line break therefore stays on screen whole.
  void Finish(const std::string& finalView);
  // Early end: clears the cursor line without a final view and restores the terminal.
  void Abort();

 private:
  void write(const std::string& bytes);
  void restore();

  FILE* out_;
  int width_;
  std::unique_ptr<platform::RawInput> input_;
  platform::StopSignals stops_;
  std::string last_;
  int lines_ = 0;  // lines of the view on screen; the cursor stands on the last one
  bool drawn_ = false;
  bool closed_ = false;
};

}  // namespace term
