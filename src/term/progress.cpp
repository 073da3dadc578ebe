/*
 * Builds the install progress display for a Profile: live mode hands events to the threaded
 * display, plain mode prints a line whenever a task's stage changes, and both render task lines
 * with the shared helpers here.
 */
#include "term/progress.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "platform/text_output.h"
#include "term/bytes.h"
#include "term/progress_internal.h"
#include "util/quote.h"

namespace term {

std::string_view String(Stage stage) {
  switch (stage) {
    case Stage::Resolving:
      return "resolving";
    case Stage::Downloading:
      return "downloading";
    case Stage::Verifying:
      return "verifying";
    case Stage::Installing:
      return "installing";
    case Stage::Done:
      return "done";
    case Stage::Failed:
      return "failed";
  }
  // Reached for a Stage value outside the named ones.
  return "?";
}

namespace {

// A task is named after a module, and the name may be a registry's or a user's text; an
// error's message is displayable as it is made.
std::string taskName(const ProgressEvent& ev) { return util::EscapeNonPrintable(ev.task); }

}  // namespace

namespace detail {

std::string FailureLine(const ProgressEvent& ev, const Theme& theme) {
  std::string text = "✗ " + taskName(ev);
  if (ev.err) text += ": " + ev.err->message();
  return theme.Error.Render(text);
}

namespace {

// Pads on the right to `width` characters (code points), like "%-14s".
std::string padRight(const std::string& text, size_t width) {
  size_t chars = 0;
  // Counts bytes that are not UTF-8 continuation bytes, so "café", five bytes, counts as four and
  // gets ten spaces.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars >= width ? text : text + std::string(width - chars, ' ');
}

}  // namespace

std::string RenderTask(const ProgressEvent& ev, const ProgressBar& bar, const Theme& theme) {
  if (ev.stage == StageDownloading || ev.stage == StageDone) {
    double fraction = 0;
    if (ev.stage == StageDone) {
      fraction = 1;
    } else if (ev.total > 0) {
      fraction = static_cast<double>(ev.written) / static_cast<double>(ev.total);
    }
    std::string sizes;
    if (ev.total > 0) {
      // For example, 1536 of 3072 bytes gives a half-filled bar and " 1.5 KB / 3.0 KB".
      sizes = " " + FmtBytes(ev.written) + " / " + FmtBytes(ev.total);
    } else if (ev.written > 0) {
      sizes = " " + FmtBytes(ev.written);
    }
    return padRight(taskName(ev), 14) + " " + bar.ViewAs(fraction) + theme.Subtle.Render(sizes);
  }
  if (ev.stage == StageFailed) return FailureLine(ev, theme);
  return padRight(taskName(ev), 14) + " " +
         theme.Subtle.Render(std::string(String(ev.stage)) + "...");
}

}  // namespace detail

namespace {

void printPlainStage(FILE* out, const ProgressEvent& ev, const Theme& theme) {
  // A finished task gets no line of its own in plain mode, and a null stream prints nothing.
  if (out == nullptr || ev.stage == StageDone) return;
  if (ev.stage == StageFailed) {
    platform::WriteText(out, detail::FailureLine(ev, theme) + "\n");
  } else {
    platform::WriteText(out, taskName(ev) + ": " + std::string(String(ev.stage)) + "...\n");
  }
}

struct PlainPrinter {
  FILE* out = nullptr;
  Theme theme;
  std::mutex mu;
  // Only the last stage is compared, so repeated Downloading events with new byte counts print
  // once, but a task that returns to an earlier stage prints again.
  std::map<std::string, Stage> last;  // the stage printed last, per task
};

Progress newPlainProgress(const Profile& profile, Theme theme) {
  auto printer = std::make_shared<PlainPrinter>();
  printer->out = profile.out;
  printer->theme = std::move(theme);
  Progress p;
  p.report = [printer](const ProgressEvent& ev) {
    // Reports may overlap from several threads; the lock keeps the check and update of last
    // together with the line written.
    std::lock_guard lock(printer->mu);
    auto it = printer->last.find(ev.task);
    if (it != printer->last.end() && it->second == ev.stage) return;
    printer->last[ev.task] = ev.stage;
    printPlainStage(printer->out, ev, printer->theme);
  };
  // Plain output is written as each report arrives, so there is nothing left to end.
  p.finish = [] {};
  return p;
}

}  // namespace

Progress NewProgress(const Profile& profile) {
  Theme theme = NewTheme(profile.renderer);
  if (profile.mode == ModeLive) return detail::NewLiveProgress(profile, std::move(theme));
  return newPlainProgress(profile, std::move(theme));
}

}  // namespace term
