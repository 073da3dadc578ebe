/*
 * Checks the URL helpers: QueryEscape and QueryUnescape round trips, FormEncode's key ordering,
 * ParseQuery's handling of repeated, empty and malformed pairs, and unpadded Base64URL encoding.
 */
#include "util/url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, Escapes) {
  struct Case {
    std::string in, query;
  };
  // Unreserved characters stay; a space becomes '+'; each other byte becomes %XX in upper-case
  // hex, UTF-8 bytes included.
  const Case cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"a+b&c=d/e?f#g%h", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25h"},
      {"$,:;@", "%24%2C%3A%3B%40"},
      {"\xC3\xA9\x01\xFF", "%C3%A9%01%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(util::QueryUnescape(c.query).value(), c.in) << c.query;
  }
  // Unescaping accepts lower-case hex and turns '+' into a space.
  EXPECT_EQ(util::QueryUnescape("%c3%a9+x").value(), "\xC3\xA9 x");
  for (const char* bad : {"%", "%4", "%zz", "a%g1"}) EXPECT_FALSE(util::QueryUnescape(bad)) << bad;
}

TEST(Url, FormEncodeSortsByKey) {
  EXPECT_EQ(util::FormEncode({{"refresh_token", "r/t+ x"}, {"grant_type", "refresh_token"}}),
            "grant_type=refresh_token&refresh_token=r%2Ft%2B+x");
  // Keys are sorted, but equal keys keep their given order: b=2 before b=1.
  EXPECT_EQ(util::FormEncode({{"b", "2"}, {"a", "1"}, {"b", "1"}}), "a=1&b=2&b=1");
  EXPECT_EQ(util::FormEncode({}), "");
}

TEST(Url, ParseQuery) {
  // Pairs split only on '&'. A pair with a bad escape or a ';' is dropped, a bare name gets "", an
  // empty key is kept, and Get gives the first of repeated values.
  auto q = util::ParseQuery("state=a%2Bb+c&key=vtk_1&key=second&flag&&bad=%zz&semi=1;x=2&=v");
  EXPECT_EQ(q.Get("state"), "a+b c");
  EXPECT_EQ(q.Get("key"), "vtk_1");
  ASSERT_NE(q.All("key"), nullptr);
  EXPECT_EQ(q.All("key")->size(), 2u);
  EXPECT_TRUE(q.Has("flag"));
  EXPECT_EQ(q.Get("flag"), "");
  EXPECT_FALSE(q.Has("bad"));
  EXPECT_FALSE(q.Has("semi"));
  EXPECT_EQ(q.Get(""), "v");
  EXPECT_EQ(q.Get("missing"), "");
  EXPECT_FALSE(util::ParseQuery("").Has(""));
}

// The URL alphabet uses '-' and '_' and no '=' padding.
TEST(Url, Base64URL) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"\xFB\xFF\xBF", "-_-_"},
      {std::string(32, '\xFF'), "__________________________________________8"},
  };
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(util::Base64URLEncode(raw), text);
  }
  // 32 bytes make 42 full characters plus one for the last 8 bits: 43.
  EXPECT_EQ(util::Base64URLEncode(std::string(32, 'x')).size(), 43u);
}

}  // namespace
