// The process entry: chooses between a module dispatch ("vantrel <module> args...") and the
// built-in command tree from the first argument alone, prints the one error of a run, and
// picks the exit status.
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "authfile/authfile.h"
#include "build_info.h"
#include "cli/root.h"
#include "cli/ui.h"
#include "command/command.h"
#include "dispatch/dispatch.h"
#include "installer/self_update.h"
#include "modenv/modenv.h"
#include "platform/entry.h"
#include "platform/stop_signals.h"
#include "platform/text_output.h"
#include "term/profile.h"
#include "term/theme.h"
#include "util/error.h"
#include "util/quote.h"

namespace {

// How close to expiry a stored session is renewed before a module gets it.
constexpr std::chrono::seconds kDispatchRefreshMargin{60};

// 3 for the two session errors (through any wrapping), 1 for every other error.
int exitCodeFor(const util::Error& err) {
  if (util::Is(err, authfile::ErrNotSignedIn())) return 3;
  if (util::Is(err, authfile::ErrSessionExpired())) return 3;
  return 1;
}

// "✗ " and the message without one leading "vantrel: ", in the Error style of `theme` on
// standard error, plus a hint line for the two session errors.
void printError(const util::Error& err, const term::Theme& theme) {
  std::string_view message = err.message();
  constexpr std::string_view kPrefix = "vantrel: ";
  if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());

  std::string text = theme.Error.Render("✗ " + std::string(message)) + "\n";
  if (util::Is(err, authfile::ErrSessionExpired())) {
    text += theme.Subtle.Render("  run `vantrel auth login` to sign in again") + "\n";
  } else if (util::Is(err, authfile::ErrNotSignedIn())) {
    text += theme.Subtle.Render("  sign in first: vantrel auth login") + "\n";
  }
  platform::WriteText(stderr, text);
}

// `err` printed in the theme the arguments ask for. Out of line: a theme is a large object,
// and the dispatch road (here only on failure) would otherwise carry its stack space into
// every start, a page or two more of stack touched.
[[gnu::noinline]] void reportError(const util::Error& err, const std::vector<std::string>& args) {
  printError(err, cli::errorTheme(args));
}

bool selectsCommandTree(const std::vector<std::string>& args) {
  return args.empty() || !cli::SelectsModule(args.front());
}

int run(const std::vector<std::string>& args) {
  if (!selectsCommandTree(args)) {
    // Module dispatch: the session is checked before the module is looked for, so a user who
    // is not signed in gets the session error even for a module that is not installed.
    const std::string& module = args.front();
    auto env = modenv::Resolve(kDispatchRefreshMargin, build_info::kVersion);
    if (!env) {
      installer::CleanupSelfUpdate();
      reportError(env.error(), args);
      return exitCodeFor(env.error());
    }
    const std::vector<std::string> moduleArgs(args.begin() + 1, args.end());
    // The previous program left by a self-update is deleted while the module runs, where it
    // costs the start nothing.
    const int status = dispatch::Run(module, moduleArgs, *env, installer::CleanupSelfUpdate);
    if (status == 5) {
      const std::string hint = "Run 'vantrel update " + util::EscapeNonPrintable(module) +
                               "' to get a compatible version.\n";
      platform::WriteText(stderr, hint);
    }
    return status;
  }

  installer::CleanupSelfUpdate();
  auto root = cli::NewRootCmd(build_info::kVersion, build_info::kCommit, build_info::kDate);
  const util::Status status = root->Execute(args);
  // A run stopped by a signal (or a console event) ends with its conventional status; the
  // cancellation it caused is no error worth a line.
  if (const int stopped = platform::StopSignals::ExitStatus(); stopped != 0) {
    if (!status && !util::Is(status.error(), util::ErrCanceled())) {
      reportError(status.error(), args);
    }
    return stopped;
  }
  if (!status) {
    reportError(status.error(), args);
    return exitCodeFor(status.error());
  }
  return 0;
}

// An exception that escaped the run, printed like any error: "vantrel: " + `what`. Building
// and printing the text can fail the same way (memory), so a fixed line is the fallback.
int reportEscaped(const char* what, const std::vector<std::string>& args) noexcept {
  try {
    reportError(util::Error(std::string("vantrel: ") + what), args);
  } catch (...) {
    std::fputs("✗ internal error\n", stderr);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  // Errors are values throughout; what a library still throws ends here as an error with
  // status 1, never as an abort.
  try {
    platform::PrepareStandardStreams();
    args = platform::CommandLineArgs(argc, argv);
    return run(args);
  } catch (const std::bad_alloc&) {
    return reportEscaped("out of memory", args);
  } catch (const std::exception& e) {
    return reportEscaped(e.what(), args);
  } catch (...) {
    return reportEscaped("internal error", args);
  }
}
