// The locale-independent ASCII helpers: only ASCII letters change case, only the given
// characters are trimmed.
#include "util/ascii.h"

#include <gtest/gtest.h>

namespace util_test {
namespace {

TEST(Ascii, FoldLowerAndTrim) {
  EXPECT_TRUE(util::EqualFoldASCII("Content-Type", "content-TYPE"));
  EXPECT_FALSE(util::EqualFoldASCII("Content-Type", "Content-Typ"));
  // Bytes beyond ASCII are compared as they are.
  EXPECT_FALSE(util::EqualFoldASCII("\xc3\x84", "\xc3\xa4"));

  EXPECT_EQ(util::ToLowerASCII("HTTP://Example.COM:80 \xc3\x84"), "http://example.com:80 \xc3\x84");

  EXPECT_EQ(util::Trim(" \t\v\f\r\nkey value\r\n"), "key value");
  EXPECT_EQ(util::Trim(" \t \n"), "");
  EXPECT_EQ(util::Trim(""), "");
  EXPECT_EQ(util::Trim("\v value\t\r\n", " \t\r\n"), "\v value");
}

}  // namespace
}  // namespace util_test
