/*
 * Keeps one view in place on the terminal: the constructor hides the cursor and takes raw input,
 * Draw rewrites the previous view's lines, and Finish, Abort and the destructor all go through
 * restore, which acts only once because of closed_.
 */
#include "term/live_screen.h"

#include <chrono>

#include "platform/text_output.h"
#include "term/style.h"

namespace term {

namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kEraseLine = "\x1b[2K";
constexpr const char* kCursorUp = "\x1b[1A";

}  // namespace

LiveScreen::LiveScreen(FILE* out, int width) : out_(out), width_(width) {
  // When raw mode cannot be enabled, input_ stays empty and DiscardInput does nothing.
  if (auto raw = platform::RawInput::Enable()) input_ = std::move(*raw);
  write(kHideCursor);
}

LiveScreen::~LiveScreen() { restore(); }

void LiveScreen::write(const std::string& bytes) { platform::WriteText(out_, bytes); }

void LiveScreen::Draw(const std::string& view) {
  if (closed_ || (drawn_ && view == last_)) return;
  std::string buf;
  // Erase the lines of the previous view, bottom to top, ending at the start of its first line.
  for (int i = 0; i < lines_; ++i) {
    // With three lines on screen this emits erase, up, erase, up, erase, which leaves the cursor
    // on the first of them.
    buf += kEraseLine;
    if (i + 1 < lines_) buf += kCursorUp;
  }
  if (lines_ > 0) buf += '\r';

  // Lines are counted by line breaks, so "a\nb\n" counts three with the last one empty, and the
  // cursor ends on that empty line.
  int count = 1;
  size_t start = 0;
  while (true) {
    size_t nl = view.find('\n', start);
    std::string_view line(view.data() + start,
                          (nl == std::string::npos ? view.size() : nl) - start);
    buf += width_ > 0 ? TruncateCells(line, width_) : std::string(line);
    if (nl == std::string::npos) break;
    buf += '\n';
    ++count;
    start = nl + 1;
  }
  write(buf);
  last_ = view;
  lines_ = count;
  drawn_ = true;
}

void LiveScreen::DiscardInput() {
  if (input_) (void)input_->Read(std::chrono::milliseconds(0));
}

bool LiveScreen::Interrupted() const { return platform::StopSignals::ExitStatus() != 0; }

void LiveScreen::Finish(const std::string& finalView) {
  if (closed_) return;
  drawn_ = false;  // draw even when unchanged
  Draw(finalView);
  write(std::string("\r") + kEraseLine);
  restore();
}

void LiveScreen::Abort() {
  if (closed_) return;
  write(std::string("\r") + kEraseLine);
  restore();
}

void LiveScreen::restore() {
  if (closed_) return;
  // Set before writing, so a second call, or the destructor after Finish, writes nothing.
  closed_ = true;
  write(kShowCursor);
  input_.reset();
}

}  // namespace term
