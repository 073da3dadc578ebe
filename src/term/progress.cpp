#include "term/progress.h"

#include <map>
#include <memory>
#include <mutex>

#include "term/theme.h"

namespace term {

std::string_view String(Stage stage) {
  switch (stage) {
    case Stage::Resolving: return "resolving";
    case Stage::Downloading: return "downloading";
    case Stage::Verifying: return "verifying";
    case Stage::Installing: return "installing";
    case Stage::Done: return "done";
    case Stage::Failed: return "failed";
  }
  return "?";
}

namespace {

// "✗ task: error" in the Error style; shared by the plain printer and the live view.
std::string failureLine(const ProgressEvent& ev, const Theme& theme) {
  std::string text = "✗ " + ev.task;
  if (ev.err) text += ": " + ev.err->message();
  return theme.Error.Render(text);
}

void printPlainStage(FILE* out, const ProgressEvent& ev, const Theme& theme) {
  if (out == nullptr || ev.stage == StageDone) return;
  if (ev.stage == StageFailed) {
    std::fprintf(out, "%s\n", failureLine(ev, theme).c_str());
  } else {
    std::fprintf(out, "%s: %s...\n", ev.task.c_str(), std::string(String(ev.stage)).c_str());
  }
  std::fflush(out);
}

struct PlainPrinter {
  FILE* out;
  Theme theme;
  std::mutex mu;
  std::map<std::string, Stage> last;
};

Progress newPlainProgress(const Profile& profile, Theme theme) {
  auto printer = std::make_shared<PlainPrinter>();
  printer->out = profile.out;
  printer->theme = std::move(theme);
  Progress p;
  p.report = [printer](const ProgressEvent& ev) {
    std::lock_guard lock(printer->mu);
    auto it = printer->last.find(ev.task);
    if (it != printer->last.end() && it->second == ev.stage) return;
    printer->last[ev.task] = ev.stage;
    printPlainStage(printer->out, ev, printer->theme);
  };
  p.finish = [] {};
  return p;
}

}  // namespace

Progress NewProgress(const Profile& profile) {
  Theme theme = NewTheme(profile.renderer);
  return newPlainProgress(profile, std::move(theme));
}

}  // namespace term
