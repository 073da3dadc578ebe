// The pieces of the auth commands that have rules of their own: the one-word key reader and
// the expiry text of `auth status`.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/auth_login_cmd.h"
#include "cli/auth_status_cmd.h"

namespace cli {
namespace {

TEST(ReadWordTest, TakesOneWordOnItsLine) {
  struct Case {
    std::string input;
    std::string word;  // empty: an error is expected
    std::string error;
    std::string rest;  // what is left unread
  };
  const Case cases[] = {
      {"vtk_abc\n", "vtk_abc", "", ""},
      {"  \tvtk_abc  \r\nnext", "vtk_abc", "", "next"},
      {"vtk_abc", "vtk_abc", "", ""},
      {"vtk_abc   ", "vtk_abc", "", ""},
      {"\n", "", "unexpected newline", ""},
      {"   \nvtk_abc\n", "", "unexpected newline", "vtk_abc\n"},
      {"vtk_abc extra\n", "", "expected newline", "xtra\n"},
      {"", "", "EOF", ""},
      {"  \t ", "", "EOF", ""},
      // Endless or overlong input is read no further than the limit (the rest stays unread).
      {std::string(kMaxKeyLine, 'k') + "\n", "", "standard input: line longer than 4096 bytes",
       "\n"},
      {std::string(kMaxKeyLine - 1, 'k') + "\n", std::string(kMaxKeyLine - 1, 'k'), "", ""},
      {std::string(5000, '\0'), "", "standard input: line longer than 4096 bytes",
       std::string(904, '\0')},
      {std::string(5000, ' '), "", "standard input: line longer than 4096 bytes",
       std::string(904, ' ')},
      {"vtk_abc" + std::string(5000, ' '), "", "standard input: line longer than 4096 bytes",
       std::string(911, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    auto got = readWord(in, "standard input");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.word);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
    std::string rest;
    for (int ch; (ch = std::fgetc(in)) != EOF;) rest += static_cast<char>(ch);
    EXPECT_EQ(rest, c.rest);
    std::fclose(in);
  }
}

TEST(ExpiryLineTest, RoundsToWholeMinutesAndShowsLocalTime) {
  // The tests run with TZ=UTC, so the local time is the UTC time.
  const util::Time now = util::Time::FromUnix(1'800'000'000);  // 2027-01-15 08:00:00 UTC
  struct Case {
    std::chrono::nanoseconds left;
    std::string want;
  };
  using std::chrono::seconds;
  const Case cases[] = {
      {seconds(90), "valid for 2m0s (until 2027-01-15 08:01)"},
      {seconds(20), "valid for 0s (until 2027-01-15 08:00)"},
      {seconds(30), "valid for 1m0s (until 2027-01-15 08:00)"},
      {std::chrono::nanoseconds(1), "valid for 0s (until 2027-01-15 08:00)"},
      {seconds(3600 + 4 * 60 + 30), "valid for 1h5m0s (until 2027-01-15 09:04)"},
      {seconds(2 * 3600), "valid for 2h0m0s (until 2027-01-15 10:00)"},
      {seconds(45 * 60), "valid for 45m0s (until 2027-01-15 08:45)"},
      {seconds(0), "expired"},
      {seconds(-5), "expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(expiryLine(now.Add(c.left), now), c.want);
  }
  EXPECT_EQ(expiryLine(util::Time(), now), "unknown");
}

}  // namespace
}  // namespace cli
