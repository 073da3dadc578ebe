// Comparing a download's digest with the published one.
#include "installer/checksum.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace installer_test {
namespace {

// digestMatches ignores only letter case. Leading blanks, a trailing newline, a short digest or
// one differing hex digit all fail.
TEST(DigestMatches, ComparesWithoutCaseAndWithoutTrimming) {
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string expected;
    bool ok;
  } cases[] = {
      {digest, true},
      {upper, true},
      {"", false},
      {" " + digest, false},
      {digest + "\n", false},
      {digest.substr(0, 63), false},
      {digest.substr(0, 63) + "e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("expected \"" + c.expected + "\"");
    EXPECT_EQ(installer::digestMatches(digest, c.expected), c.ok);
  }
  // Two empty digests do not count as a match, so an absent published value never passes.
  EXPECT_FALSE(installer::digestMatches("", ""));
}

}  // namespace
}  // namespace installer_test
