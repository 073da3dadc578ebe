#include "cli/install_progress.h"

#include "term/progress.h"

namespace cli {

installProgressHook installProgress(const ui& record) {
  term::Progress display = term::NewProgress(record.Out);
  auto report = display.report;
  installProgressHook hook;
  hook.option = installer::WithProgress([report](const installer::ProgressEvent& ev) {
    if (!report) return;
    // The two stage enumerations share their numbers, so the value passes through as is.
    report(term::ProgressEvent{ev.Task, static_cast<term::Stage>(static_cast<int>(ev.Stage)),
                               ev.Written, ev.Total, ev.Err});
  });
  hook.finish = display.finish ? display.finish : [] {};
  return hook;
}

}  // namespace cli
