/*
 * Checks how Detect chooses between live and plain output and what it sets with that choice: the
 * stream, the width, whether there is a restore step, and the renderer's colour depth. The fixture
 * opens a 100-column pseudo-terminal and a pipe, so terminal width can be told apart from the
 * 80-column fallback. Each table case creates its own ScopedEnv inside the loop, sets or unsets
 * the relevant variables, then calls Detect on one of the two streams.
 */
#include "term/profile.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "support/scoped_env.h"

namespace term {
namespace {

// A pseudo-terminal 100 columns wide, and a pipe, each open as a FILE*.
class DetectTest : public ::testing::Test {
 protected:
  // The master end and the pipe's read end stay open for the whole test, so both written-to ends
  // have a live peer.
  void SetUp() override {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    tty_ = fdopen(slave_, "w");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pipe_read_ = fds[0];
    pipe_ = fdopen(fds[1], "w");
  }
  // Closing each FILE* also closes the descriptor it wraps, which is why only the master and the
  // pipe's read end are closed directly.
  void TearDown() override {
    if (tty_) fclose(tty_);
    if (pipe_) fclose(pipe_);
    close(master_);
    close(pipe_read_);
  }

  int master_ = -1, slave_ = -1, pipe_read_ = -1;
  FILE* tty_ = nullptr;
  FILE* pipe_ = nullptr;
};

// Only VANTREL_PLAIN=1 forces plain, while "true" and "0" stay live; NO_COLOR counts only when
// non-empty; TERM=dumb is plain but an unset TERM is still live; and a pipe is always plain,
// whatever the environment.
TEST_F(DetectTest, Decisions) {
  struct Case {
    const char* name;
    bool flag;
    std::optional<std::string> vantrel_plain, no_color, term;
    bool on_tty;
    Mode want;
  } cases[] = {
      {"terminal", false, {}, {}, "xterm-256color", true, ModeLive},
      {"--plain", true, {}, {}, "xterm-256color", true, ModePlain},
      {"VANTREL_PLAIN=1", false, "1", {}, "xterm-256color", true, ModePlain},
      {"VANTREL_PLAIN=true", false, "true", {}, "xterm-256color", true, ModeLive},
      {"VANTREL_PLAIN=0", false, "0", {}, "xterm-256color", true, ModeLive},
      {"NO_COLOR empty", false, {}, "", "xterm-256color", true, ModeLive},
      {"NO_COLOR=1", false, {}, "1", "xterm-256color", true, ModePlain},
      {"TERM=dumb", false, {}, {}, "dumb", true, ModePlain},
      {"TERM unset", false, {}, {}, {}, true, ModeLive},
      {"pipe", false, {}, {}, "xterm-256color", false, ModePlain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv env;
    auto apply = [&env](const char* var, const std::optional<std::string>& value) {
      if (value) {
        env.Set(var, *value);
      } else {
        env.Unset(var);
      }
    };
    apply("VANTREL_PLAIN", c.vantrel_plain);
    apply("NO_COLOR", c.no_color);
    apply("TERM", c.term);
    // COLORTERM is cleared so a value inherited from the runner's environment cannot affect any
    // case.
    env.Unset("COLORTERM");

    Profile p = Detect(c.on_tty ? tty_ : pipe_, c.flag);
    EXPECT_EQ(p.mode, c.want);
    EXPECT_EQ(p.out, c.on_tty ? tty_ : pipe_);
    ASSERT_TRUE(p.renderer);
    // Live takes the width from the terminal and has a restore step; plain falls back to 80
    // columns, has no restore step and uses no colour.
    if (c.want == ModeLive) {
      EXPECT_EQ(p.width, 100);
      EXPECT_TRUE(p.restore);
      EXPECT_FALSE(p.Plain());
    } else {
      EXPECT_EQ(p.width, 80);
      EXPECT_FALSE(p.restore);
      EXPECT_EQ(p.renderer->Depth(), ColorDepth::None);
      EXPECT_TRUE(p.Plain());
    }
  }
}

// COLORTERM=truecolor wins over a plain xterm TERM; a 256color TERM gives 256 colours; plain xterm
// gives 16; and with no TERM the output is still live but has no colour.
TEST_F(DetectTest, LiveColourDepthFollowsTheTerminal) {
  struct Case {
    std::optional<std::string> colorterm, term;
    ColorDepth want;
  } cases[] = {
      {"truecolor", "xterm", ColorDepth::TrueColor},
      {{}, "xterm-256color", ColorDepth::Ansi256},
      {{}, "xterm", ColorDepth::Ansi16},
      {{}, {}, ColorDepth::None},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv env;
    env.Unset("VANTREL_PLAIN").Unset("NO_COLOR");
    c.colorterm ? (void)env.Set("COLORTERM", *c.colorterm) : (void)env.Unset("COLORTERM");
    c.term ? (void)env.Set("TERM", *c.term) : (void)env.Unset("TERM");
    Profile p = Detect(tty_, false);
    ASSERT_EQ(p.mode, ModeLive);
    EXPECT_EQ(p.renderer->Depth(), c.want) << c.term.value_or("(unset)");
  }
}

// With a null stream the result is plain at the 80-column fallback, and Restore can still be
// called.
TEST(Detect, AbsentStreamIsPlain) {
  Profile p = Detect(nullptr, false);
  EXPECT_EQ(p.mode, ModePlain);
  EXPECT_EQ(p.width, 80);
  p.Restore();  // nothing to restore; must not fail
}

}  // namespace
}  // namespace term
