// The live spinner and progress display under a real pseudo-terminal. The test binary runs
// itself as the program under the terminal: when TERM_LIVE_SCENARIO is set, a scenario runs
// before any test starts and the process exits with its status.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/pty_runner.h"
#include "term/profile.h"
#include "term/progress.h"
#include "term/spinner.h"

namespace term {
namespace {

using namespace std::chrono_literals;

void printResult(const util::Status& result) {
  std::printf("result: %s\n", result ? "ok" : result.error().message().c_str());
}

int runScenario(const std::string& name) {
  Profile profile = Detect(stdout, false);
  if (profile.mode != ModeLive) {
    std::printf("not live\n");
    return 2;
  }
  if (name == "spinner-ok" || name == "spinner-fail") {
    bool fail = name == "spinner-fail";
    // Long enough for the keys the test types after the first frame.
    printResult(RunWithSpinner(profile, util::Context::Background(), "Working",
                               [fail](const util::Context&) -> util::Status {
                                 std::this_thread::sleep_for(1500ms);
                                 if (fail) return util::Fail("vantrel: boom");
                                 return {};
                               }));
  } else if (name == "spinner-cancel") {
    util::Context ctx = util::Context::Background().WithCancel();
    std::thread canceller([ctx] {
      std::this_thread::sleep_for(500ms);
      ctx.Cancel();
    });
    printResult(RunWithSpinner(profile, ctx, "Waiting", [](const util::Context& c) -> util::Status {
      c.WaitFor(30s);
      if (auto err = c.Err()) return util::Fail(*err);
      return {};
    }));
    canceller.join();
  } else if (name == "spinner-interrupt") {
    printResult(RunWithSpinner(profile, util::Context::Background(), "Working",
                               [](const util::Context&) -> util::Status {
                                 std::this_thread::sleep_for(300ms);
                                 kill(getpid(), SIGINT);
                                 std::this_thread::sleep_for(300ms);
                                 return {};
                               }));
  } else if (name == "progress-interrupt") {
    Progress p = NewProgress(profile);
    p.report({"alpha", StageResolving, 0, 0, {}});
    std::this_thread::sleep_for(300ms);
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(300ms);
    p.report({"beta", StageResolving, 0, 0, {}});  // the display has ended: dropped
    p.finish();
    std::printf("finished\n");
  } else if (name == "progress") {
    Progress p = NewProgress(profile);
    p.report({"alpha", StageResolving, 0, 0, {}});
    p.report({"beta", StageResolving, 0, 0, {}});
    std::this_thread::sleep_for(1500ms);  // the test types keys meanwhile
    p.report({"beta", StageDownloading, 0, 1048576, {}});
    p.report({"alpha", StageDownloading, 2048, 0, {}});
    p.report({"beta", StageDownloading, 524288, 1048576, {}});
    p.report({"beta", StageDone, 1048576, 1048576, {}});
    p.report({"alpha", StageFailed, 2048, 0, util::Error("connection reset")});
    p.finish();
    p.report({"gamma", StageResolving, 0, 0, {}});  // after the end: dropped
    std::printf("finished\n");
  } else {
    return 3;
  }
  std::fflush(stdout);
  return 0;
}

int runScenarioIfAsked() {
  const char* name = std::getenv("TERM_LIVE_SCENARIO");
  if (name == nullptr || *name == '\0') return 0;
  int code = runScenario(name);
  std::fflush(stdout);
  std::_Exit(code);
}
[[maybe_unused]] const int kScenario = runScenarioIfAsked();

std::string selfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

testsupport::PtyResult runLive(const std::string& scenario,
                               std::vector<testsupport::PtyKeys> keys) {
  testsupport::PtyOptions opts;
  opts.env = {
      {"TERM_LIVE_SCENARIO", scenario}, {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
  opts.unset = {"NO_COLOR", "VANTREL_PLAIN", "GTEST_OUTPUT"};
  opts.keys = std::move(keys);
  return testsupport::RunInPty(selfPath(), opts);
}

// Drops CSI escape sequences and carriage returns.
std::string stripEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') continue;
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The text of the view drawn last before the terminal was handed back: it follows the erasure
// of the previous view and precedes the clearing of the cursor line and the re-shown cursor.
std::string finalView(const std::string& out) {
  size_t end = out.rfind("\r\x1b[2K\x1b[?25h");
  if (end == std::string::npos) return "<no end>";
  size_t begin = out.rfind("\x1b[2K\r", end);
  if (begin == std::string::npos) return "<no redraw>";
  return stripEscapes(out.substr(begin, end - begin));
}

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// ctrl-c, a letter and an arrow key, typed once the display is up.
std::vector<testsupport::PtyKeys> keysAfter(const std::string& text) {
  return {{text, "\x03", 100ms}, {"", "q", 0ms}, {"", "\x1b[A", 0ms}};
}

TEST(LiveSpinner, AnimatesIgnoresKeysAndKeepsTheFinalLine) {
  auto r = runLive("spinner-ok", keysAfter("Working"));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.keys_typed, 3u);
  EXPECT_TRUE(r.mode_restored);
  int frames = 0;
  for (const char* f : {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"})
    frames += r.output.find(f) != std::string::npos;
  EXPECT_GE(frames, 3) << r.output;
  // Glyph in the accent colour, then two blanks before the message.
  EXPECT_NE(r.output.find("\x1b[38;2;88;166;255m⣾ \x1b[0m Working"), std::string::npos);
  EXPECT_EQ(finalView(r.output), "✓ Working\n");
  EXPECT_EQ(count(r.output, "✓ Working"), 1u);
  EXPECT_NE(r.output.find("\x1b[38;2;63;185;80m✓ Working\x1b[0m"), std::string::npos);
  EXPECT_EQ(r.output.find("^C"), std::string::npos);
  EXPECT_NE(r.output.find("result: ok"), std::string::npos);
}

TEST(LiveSpinner, FailureLeavesTheCrossLineAndReturnsTheTaskError) {
  auto r = runLive("spinner-fail", keysAfter("Working"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.mode_restored);
  EXPECT_EQ(finalView(r.output), "✗ Working\n");
  EXPECT_NE(r.output.find("result: vantrel: boom"), std::string::npos) << r.output;
}

TEST(LiveSpinner, CancelledContextClearsTheLineWithoutResult) {
  auto r = runLive("spinner-cancel", {});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.mode_restored);
  EXPECT_NE(r.output.find("Waiting"), std::string::npos);
  EXPECT_EQ(r.output.find("✓"), std::string::npos);
  EXPECT_EQ(r.output.find("✗"), std::string::npos) << r.output;
  size_t cleared = r.output.rfind("\r\x1b[2K\x1b[?25h");
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_GT(cleared, r.output.rfind("Waiting"));
  EXPECT_NE(r.output.find("result: context canceled"), std::string::npos) << r.output;
}

TEST(LiveProgress, KeepsFirstReportOrderAndTheFinalView) {
  auto r = runLive("progress", keysAfter("resolving..."));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.keys_typed, 3u);
  EXPECT_TRUE(r.mode_restored);
  std::string full;
  for (int i = 0; i < 25; ++i) full += "█";
  EXPECT_EQ(finalView(r.output),
            "✗ alpha: connection reset\n"
            "beta           " +
                full + " 100% 1.0 MB / 1.0 MB\n");
  // The first filled cell starts the gradient, the last one ends it.
  EXPECT_NE(r.output.find("\x1b[38;2;90;86;224m█"), std::string::npos);
  EXPECT_NE(r.output.find("\x1b[38;2;238;111;248m█\x1b[0m 100%"), std::string::npos);
  EXPECT_EQ(r.output.find("gamma"), std::string::npos);
  EXPECT_EQ(r.output.find("^C"), std::string::npos);
  EXPECT_NE(r.output.find("finished"), std::string::npos);
}

// An interrupt signal ends the display early: the terminal is put back, nothing more is drawn,
// the spinner still waits for its task, and later progress reports are dropped.
TEST(LiveDisplays, InterruptRestoresTheTerminalAndKeepsTheProcess) {
  auto spin = runLive("spinner-interrupt", {});
  EXPECT_EQ(spin.status, 0) << spin.output;
  EXPECT_TRUE(spin.mode_restored);
  EXPECT_EQ(spin.output.find("✓"), std::string::npos) << spin.output;
  EXPECT_NE(spin.output.find("result: ok"), std::string::npos) << spin.output;

  auto prog = runLive("progress-interrupt", {});
  EXPECT_EQ(prog.status, 0) << prog.output;
  EXPECT_TRUE(prog.mode_restored);
  EXPECT_NE(prog.output.find("alpha"), std::string::npos);
  EXPECT_EQ(prog.output.find("beta"), std::string::npos) << prog.output;
  EXPECT_NE(prog.output.find("finished"), std::string::npos);
}

}  // namespace
}  // namespace term
