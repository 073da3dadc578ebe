/*
 * Adapts installer progress to the terminal display: installProgress opens a term::Progress on the
 * output profile, wraps its report function in an installer option that maps each event's stage
 * through displayStage, and passes the display's finish on as the hook's own, replacing an empty
 * one with a no-op.
 */
#include "cli/install_progress.h"

#include "term/progress.h"

namespace cli {
namespace {

// The installer's stages as the progress display names them.
term::Stage displayStage(installer::Stage stage) {
  switch (stage) {
    case installer::Stage::Resolving:
      return term::Stage::Resolving;
    case installer::Stage::Downloading:
      return term::Stage::Downloading;
    case installer::Stage::Verifying:
      return term::Stage::Verifying;
    case installer::Stage::Installing:
      return term::Stage::Installing;
    case installer::Stage::Done:
      return term::Stage::Done;
    case installer::Stage::Failed:
      return term::Stage::Failed;
  }
  // Reached only for a value outside the listed stages, which is then shown as a failure.
  return term::Stage::Failed;
}

}  // namespace

installProgressHook installProgress(const ui& record) {
  term::Progress display = term::NewProgress(record.Out);
  auto report = display.report;
  installProgressHook hook;
  hook.option = installer::WithProgress([report](const installer::ProgressEvent& ev) {
    // An empty report, from a display that offers none, drops every event.
    if (!report) return;
    report(term::ProgressEvent{ev.Task, displayStage(ev.Stage), ev.Written, ev.Total, ev.Err});
  });
  // The hook's finish is never empty, so callers can call it without checking.
  hook.finish = display.finish ? display.finish : [] {};
  return hook;
}

}  // namespace cli
