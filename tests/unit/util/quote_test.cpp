#include "util/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace util {
namespace {

TEST(Quote, EscapesWhatCouldDisturbALine) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plovo", "\"plovo\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x01\x1b\x7f", 4), "\"\\x00\\x01\\x1b\\x7f\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"\xc3", "\"\\xc3\""},                    // truncated sequence
      {"\xc0\xaf", "\"\\xc0\\xaf\""},           // overlong form
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // surrogate
      {"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80",
       "\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
      {"\xc2\x85", "\"\\u0085\""},      // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},      // no-break space
      {"\xe2\x80\xae", "\"\\u202e\""},  // right-to-left override
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // language tag
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

// Foreign text as the terminal gets it: whatever could move the cursor, erase, retitle the
// window, reach the clipboard or start a line of its own is shown escaped; ordinary text,
// backslashes included, stays as it is, so escaping twice changes nothing.
TEST(EscapeNonPrintable, ShowsEveryControlVisibly) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"Team notes — für alle ✓", "Team notes — für alle ✓"},
      {"C:\\path\\x1b", "C:\\path\\x1b"},
      {"\x1b[2K\r\xe2\x9c\x93 Installed",
       "\\x1b[2K\\r\xe2\x9c\x93 Installed"},                       // erase the line, fake a success
      {"\x1b]0;pwned\x07", "\\x1b]0;pwned\\a"},                    // window title
      {"\x1b]52;c;cHduZWQ=\x1b\\", "\\x1b]52;c;cHduZWQ=\\x1b\\"},  // clipboard (OSC 52)
      {"ok\n\xe2\x9c\x93 Logged in\ttab", "ok\\n\xe2\x9c\x93 Logged in\\ttab"},
      {"\xc2\x9b"
       "2J \xc2\x9d",
       "\\u009b2J \\u009d"},  // C1: CSI, OSC
      {"ab\x7f\b\f\v", "ab\\x7f\\b\\f\\v"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x9b"
       "2J \xff",
       "\\x9b2J \\xff"},  // not UTF-8
  };
  for (const auto& c : cases) {
    const std::string shown = EscapeNonPrintable(c.in);
    EXPECT_EQ(shown, c.want) << Quote(c.in);
    EXPECT_EQ(EscapeNonPrintable(shown), shown) << Quote(c.in);
  }
}

TEST(Quote, BackquotedListFallsBackToDoubleQuotes) {
  // Every control character, tab and C1 included, takes the escaping form.
  EXPECT_EQ(QuoteBackquotedList({"foo", "a b", "\tx", "\xc2\x9b"}),
            "[`foo` `a b` \"\\tx\" \"\\u009b\"]");
  EXPECT_EQ(QuoteBackquotedList({"a`b", "\n", "\xff", ""}), "[\"a`b\" \"\\n\" \"\\xff\" ``]");
}

}  // namespace
}  // namespace util
