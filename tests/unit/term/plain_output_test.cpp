// What the spinner and the progress display print when output is plain, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "term/profile.h"
#include "term/progress.h"
#include "term/progress_internal.h"
#include "term/spinner.h"

namespace term {
namespace {

// A plain profile writing into a temporary file.
class PlainOutput : public ::testing::Test {
 protected:
  // Each test gets its own temporary file, which is a real stream but not a terminal, and passes
  // true as the second argument to Detect; asserting plain mode here means every expectation below
  // compares plain bytes only.
  void SetUp() override {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    profile_ = Detect(file_, true);
    ASSERT_EQ(profile_.mode, ModePlain);
  }
  void TearDown() override { std::fclose(file_); }

  // Flushes first so buffered writes reach the file, then rewinds and reads everything from the
  // start, so it returns all output written so far, not just the newest part.
  std::string written() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

  FILE* file_ = nullptr;
  Profile profile_;
};

// Both runs write into the same file, so the expected text joins them: each run prints the message
// with "..." before its task and a ✓ or ✗ line after it, and the task's own error comes back
// unchanged.
TEST_F(PlainOutput, SpinnerSuccessAndFailure) {
  bool ran = false;
  auto ok = RunWithSpinner(profile_, util::Context::Background(), "Checking for updates",
                           [&](const util::Context&) -> util::Status {
                             ran = true;
                             return {};
                           });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ok);
  auto failed = RunWithSpinner(
      profile_, util::Context::Background(), "Waiting",
      [](const util::Context&) -> util::Status { return util::Fail("vantrel: boom"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "vantrel: boom");
  EXPECT_EQ(written(),
            "Checking for updates...\n✓ Checking for updates\n"
            "Waiting...\n✗ Waiting\n");
}

// Fifty downloading reports give a single line because only a change of stage prints; Done adds no
// line here; the repeated kest failure prints once; and a failure with no error shows only the
// name.
TEST_F(PlainOutput, ProgressPrintsEachStageOnce) {
  Progress p = NewProgress(profile_);
  p.report({"plovo", StageResolving, 0, 0, {}});
  for (int i = 1; i <= 50; ++i) p.report({"plovo", StageDownloading, i * 1000, 50000, {}});
  p.report({"plovo", StageVerifying, 50000, 50000, {}});
  p.report({"plovo", StageInstalling, 50000, 50000, {}});
  p.report({"plovo", StageDone, 50000, 50000, {}});
  util::Error boom("checksum mismatch");
  p.report({"kest", StageFailed, 0, 0, boom});
  p.report({"kest", StageFailed, 0, 0, boom});
  p.report({"anon", StageFailed, 0, 0, {}});
  p.finish();
  EXPECT_EQ(written(),
            "plovo: resolving...\n"
            "plovo: downloading...\n"
            "plovo: verifying...\n"
            "plovo: installing...\n"
            "✗ kest: checksum mismatch\n"
            "✗ anon\n");
}

// A stage value with no name renders as "?".
TEST(Stage, Names) {
  EXPECT_EQ(String(StageResolving), "resolving");
  EXPECT_EQ(String(StageFailed), "failed");
  EXPECT_EQ(String(static_cast<Stage>(9)), "?");
}

// A renderer with no stream and no colour depth makes RenderTask produce bare text. Names are
// padded to a 15-cell column, and a longer name is followed by one space. The bar has 25 cells:
// 512 of 2048 is 25%, and 0.25 × 25 = 6.25 rounds to 6 filled and 19 empty. A zero total shows 0%,
// adding just the byte count when some bytes have arrived.
TEST(ProgressLine, Rendering) {
  auto renderer = Renderer::New(nullptr);
  renderer->SetColorDepth(ColorDepth::None);
  Theme theme = NewTheme(renderer);
  ProgressBar bar(renderer, "#5A56E0", "#EE6FF8");
  auto cells = [](int filled, int empty) {
    std::string s;
    for (int i = 0; i < filled; ++i) s += "█";
    for (int i = 0; i < empty; ++i) s += "░";
    return s;
  };
  struct Case {
    ProgressEvent ev;
    std::string want;
  } cases[] = {
      {{"plovo", StageResolving, 0, 0, {}}, "plovo          resolving..."},
      {{"plovo", StageDownloading, 512, 2048, {}},
       "plovo          " + cells(6, 19) + "  25% 512 B / 2.0 KB"},
      {{"plovo", StageDownloading, 0, 0, {}}, "plovo          " + cells(0, 25) + "   0%"},
      {{"plovo", StageDownloading, 3072, 0, {}}, "plovo          " + cells(0, 25) + "   0% 3.0 KB"},
      {{"plovo", StageDone, 1048576, 1048576, {}},
       "plovo          " + cells(25, 0) + " 100% 1.0 MB / 1.0 MB"},
      {{"plovo", StageFailed, 0, 0, util::Error("no route")}, "✗ plovo: no route"},
      {{"a-very-long-module-name", StageVerifying, 0, 0, {}},
       "a-very-long-module-name verifying..."},
      {{"plovo", static_cast<Stage>(7), 0, 0, {}}, "plovo          ?..."},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::RenderTask(c.ev, bar, theme), c.want);
}

}  // namespace
}  // namespace term
