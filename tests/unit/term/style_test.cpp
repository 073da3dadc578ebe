/*
 * Tests the styling layer: theme styles at each colour depth, framed panels, reducing hex colours
 * to escape sequences, cell width and truncation, byte formatting, Luv gradient blending and the
 * gradient progress bar. Every renderer is built with no stream and an explicit depth, so the
 * results do not depend on the terminal running the tests.
 */
#include "term/style.h"

#include <gtest/gtest.h>

#include "term/bytes.h"
#include "term/luv.h"
#include "term/progress_bar.h"
#include "term/theme.h"

namespace term {
namespace {

// The depth is set directly, so detection plays no part.
std::shared_ptr<Renderer> rendererAt(ColorDepth depth) {
  auto r = Renderer::New(nullptr);
  r->SetColorDepth(depth);
  return r;
}

// Even without colour, the badge keeps one space of padding on each side, and the panel draws a
// rounded frame sized to its widest line: "Open the page" is 13 cells plus two spaces of padding,
// giving 15 dashes.
TEST(Style, PlainThemeHasNoEscapesButKeepsPaddingAndFrame) {
  Theme t = NewTheme(rendererAt(ColorDepth::None));
  EXPECT_EQ(t.BadgeInfo.Render("update available: 1.2.0"), " update available: 1.2.0 ");
  EXPECT_EQ(t.Success.Render("✓ done"), "✓ done");
  EXPECT_EQ(t.Title.Render("Modules"), "Modules");
  EXPECT_EQ(t.Panel.Render("Code: ABCD\nOpen the page"),
            "╭───────────────╮\n"
            "│ Code: ABCD    │\n"
            "│ Open the page │\n"
            "╰───────────────╯");
}

// A single theme is used throughout, and Subtle changes colour after SetHasDarkBackground, so the
// background choice is read when rendering, not when the theme is built.
TEST(Style, TrueColorSequences) {
  auto r = rendererAt(ColorDepth::TrueColor);
  Theme t = NewTheme(r);
  EXPECT_EQ(t.Success.Render("✓ ok"), "\x1b[38;2;63;185;80m✓ ok\x1b[0m");
  EXPECT_EQ(t.BadgeOK.Render("OK"), "\x1b[1;38;2;13;17;23;48;2;63;185;80m OK \x1b[0m");
  EXPECT_EQ(t.Val.Render("x"), "\x1b[1mx\x1b[0m");
  // The subtle colour of a dark background, unless the terminal is known to be light.
  r->SetHasDarkBackground(true);
  EXPECT_EQ(t.Subtle.Render("hint"), "\x1b[38;2;139;148;158mhint\x1b[0m");
  r->SetHasDarkBackground(false);
  EXPECT_EQ(t.Subtle.Render("hint"), "\x1b[38;2;110;119;129mhint\x1b[0m");
  // The frame takes the border colour; the content stays unstyled.
  r->SetHasDarkBackground(true);
  EXPECT_EQ(t.Panel.Render("a"),
            "\x1b[38;2;139;148;158m╭───╮\x1b[0m\n"
            "\x1b[38;2;139;148;158m│\x1b[0m a \x1b[38;2;139;148;158m│\x1b[0m\n"
            "\x1b[38;2;139;148;158m╰───╯\x1b[0m");
}

// The inner "ab" carries escapes but measures 2 cells, so it gets two spaces to match "wxyz"; a
// style with only a border adds no padding.
TEST(Style, FramedStyledTextIsMeasuredWithoutItsEscapes) {
  auto r = rendererAt(ColorDepth::TrueColor);
  Theme t = NewTheme(r);
  Style frame = Style(rendererAt(ColorDepth::None)).Border(RoundedBorder());
  EXPECT_EQ(frame.Render(t.Val.Render("ab") + "\nwxyz"),
            "╭────╮\n│\x1b[1mab\x1b[0m  │\n│wxyz│\n╰────╯");
}

// A three-digit hex colour is expanded; 256 and 16 colours pick the nearest palette code; and no
// colour or an unparsable string gives an empty sequence.
TEST(Style, ColourReductions) {
  struct Case {
    const char* hex;
    ColorDepth depth;
    bool background;
    std::string want;
  } cases[] = {
      {"#3fb950", ColorDepth::TrueColor, false, "38;2;63;185;80"},
      {"#fff", ColorDepth::TrueColor, true, "48;2;255;255;255"},
      {"#ff0000", ColorDepth::Ansi256, false, "38;5;196"},
      {"#808080", ColorDepth::Ansi256, false, "38;5;244"},
      {"#0d1117", ColorDepth::Ansi256, true, "48;5;233"},
      {"#ff0000", ColorDepth::Ansi16, false, "91"},
      {"#0d1117", ColorDepth::Ansi16, true, "40"},
      {"#f85149", ColorDepth::None, false, ""},
      {"not-a-colour", ColorDepth::TrueColor, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorSequence(c.hex, c.depth, c.background), c.want) << c.hex;
  }
}

// Escapes take no cells and CJK characters take two; truncation keeps the escapes and never splits
// a wide character, so "日本語" cut to 5 cells keeps 4.
TEST(Style, CellWidthAndTruncation) {
  EXPECT_EQ(CellWidth("abc"), 3);
  EXPECT_EQ(CellWidth("✓ ok"), 4);
  EXPECT_EQ(CellWidth("\x1b[38;2;1;2;3m⣾ \x1b[0m"), 2);
  EXPECT_EQ(CellWidth("日本"), 4);
  EXPECT_EQ(TruncateCells("abcdef", 4), "abcd");
  EXPECT_EQ(TruncateCells("\x1b[1mabcdef\x1b[0m", 2), "\x1b[1mab\x1b[0m");
  EXPECT_EQ(TruncateCells("日本語", 5), "日本");
  EXPECT_EQ(TruncateCells("short", 80), "short");
}

// Values under 1024 print as whole bytes, negatives included. Larger values get one decimal in the
// largest unit up to TB, with thousands separators: 1280 is 1.25 KB and prints as 1.2, while
// 1048575 rounds to 1,024.0 KB rather than moving up to MB.
TEST(FmtBytes, Table) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},
      {1536, "1.5 KB"},
      {1048575, "1,024.0 KB"},
      {1048576, "1.0 MB"},
      {1099511627776, "1.0 TB"},
      {1125899906842624, "1,024.0 TB"},
      {1152921504606846976, "1,048,576.0 TB"},
      {-2048, "-2048 B"},
  };
  for (const auto& c : cases) EXPECT_EQ(FmtBytes(c.n), c.want) << c.n;
}

// The end points come back as lowercase hex, and blending halfway is the same in either direction.
TEST(Gradient, LuvBlendKeepsEndPointsAndStaysBetween) {
  EXPECT_EQ(BlendLuv("#5A56E0", "#EE6FF8", 0), "#5a56e0");
  EXPECT_EQ(BlendLuv("#5A56E0", "#EE6FF8", 1), "#ee6ff8");
  EXPECT_EQ(BlendLuv("#000000", "#ffffff", 0.5), BlendLuv("#ffffff", "#000000", 0.5));
  std::string mid = BlendLuv("#5A56E0", "#EE6FF8", 0.5);
  auto rgb = ParseHexColor(mid);
  ASSERT_TRUE(rgb);
  EXPECT_GT(rgb->r, 0x5a);
  EXPECT_LT(rgb->r, 0xee);
}

// ViewAs takes a fraction of 25 cells: 0.5 gives 12.5 cells and shows 13, 0.02 gives 0.5 and shows
// 1, and 1.7 is clamped to a full bar at 100%. The percentage is right-aligned in four columns.
TEST(Gradient, FullBarRunsFromFirstToLastColour) {
  ProgressBar bar(rendererAt(ColorDepth::TrueColor), "#5A56E0", "#EE6FF8");
  std::string full = bar.ViewAs(1.0);
  EXPECT_EQ(full.rfind("\x1b[38;2;90;86;224m█\x1b[0m", 0), 0u);
  EXPECT_NE(full.find("\x1b[38;2;238;111;248m█\x1b[0m 100%"), std::string::npos);

  ProgressBar plain(rendererAt(ColorDepth::None), "#5A56E0", "#EE6FF8");
  auto cells = [](int filled, int empty) {
    std::string s;
    for (int i = 0; i < filled; ++i) s += "█";
    for (int i = 0; i < empty; ++i) s += "░";
    return s;
  };
  EXPECT_EQ(plain.ViewAs(0), cells(0, 25) + "   0%");
  EXPECT_EQ(plain.ViewAs(0.5), cells(13, 12) + "  50%");
  EXPECT_EQ(plain.ViewAs(0.02), cells(1, 24) + "   2%");
  EXPECT_EQ(plain.ViewAs(1.7), cells(25, 0) + " 100%");
}

}  // namespace
}  // namespace term
