#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/quote.h"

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
      {"\xc3", "\"\\xc3\""},                       // truncated sequence
      {"\xc0\xaf", "\"\\xc0\\xaf\""},              // overlong form
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},     // surrogate
      {"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80", "\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
      {"\xc2\x85", "\"\\u0085\""},                 // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},                 // no-break space
      {"\xe2\x80\xae", "\"\\u202e\""},             // right-to-left override
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},     // language tag
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(Quote, BackquotedListFallsBackToDoubleQuotes) {
  EXPECT_EQ(QuoteBackquotedList({"foo", "a b", "\tx"}), "[`foo` `a b` `\tx`]");
  EXPECT_EQ(QuoteBackquotedList({"a`b", "\n", "\xff", ""}), "[\"a`b\" \"\\n\" \"\\xff\" ``]");
}

}  // namespace
}  // namespace util
