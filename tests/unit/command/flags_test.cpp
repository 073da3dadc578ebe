/*
 * Table-driven tests for ParseFlags and FlagUsages. Each parse hands the fixture's three flags and
 * an argument vector to ParseFlags, then checks the value written into each Flag and the
 * positional arguments returned. Parsing writes Flag::value and Flag::changed in place, so values
 * carry over from one parse to the next within a test. Error cases compare the exact message text,
 * including how unprintable bytes are escaped.
 */
#include "command/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace command {
namespace {

// A fresh set per case: --plain (bool), -v/--verbose (bool), -k/--key (string).
class ParseFlagsTest : public ::testing::Test {
 protected:
  // AddBool and AddString return references into set_, and these pointers are what ParseFlags
  // receives. A shorthand of 0 gives a long form only, which the usage test shows as a blank where
  // "-x, " would go.
  ParseFlagsTest() {
    plain_ = &set_.AddBool("plain", 0, false, "plain output");
    verbose_ = &set_.AddBool("verbose", 'v', false, "talk more");
    key_ = &set_.AddString("key", 'k', "", "the key");
  }
  // Only the three fixture flags are offered, so any other name is reported as unknown.
  util::Result<std::vector<std::string>> Parse(std::vector<std::string> args) {
    return ParseFlags({plain_, verbose_, key_}, args);
  }

  FlagSet set_;
  Flag* plain_;
  Flag* verbose_;
  Flag* key_;
};

TEST_F(ParseFlagsTest, ValueForms) {
  struct Case {
    std::vector<std::string> args;
    std::string key;
    std::vector<std::string> positional;
  };
  // Traces: "-vkabc" sets v, then takes the rest of the cluster, "abc", as k's value. "--" stops
  // flag parsing, so the words after it stay positional. A lone "-" and an empty string are
  // positional, not flags.
  const std::vector<Case> cases = {
      {{"--key=abc", "x"}, "abc", {"x"}},
      {{"--key", "abc", "x"}, "abc", {"x"}},
      {{"--key", "--plain"}, "--plain", {}},  // a value may look like a flag
      {{"-k", "abc"}, "abc", {}},
      {{"-kabc"}, "abc", {}},
      {{"-k=abc"}, "abc", {}},
      {{"-vkabc"}, "abc", {}},
      {{"--key="}, "", {}},
      {{"a", "--key", "v", "b"}, "v", {"a", "b"}},
      {{"--", "--key", "v"}, "", {"--key", "v"}},
      {{"-", "", "x"}, "", {"-", "", "x"}},
  };
  for (const auto& c : cases) {
    // The previous case's value would otherwise remain, and several cases expect an empty key.
    key_->value.clear();
    auto got = Parse(c.args);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(key_->value, c.key);
    EXPECT_EQ(*got, c.positional);
  }
}

TEST_F(ParseFlagsTest, BooleansAndCombinedShorthands) {
  ASSERT_TRUE(Parse({"--plain", "-v"}));
  EXPECT_EQ(plain_->value, "true");
  EXPECT_EQ(verbose_->value, "true");
  EXPECT_TRUE(plain_->changed);
  // After "=", a bool flag's text is parsed as a boolean, so "F" reads as false.
  ASSERT_TRUE(Parse({"--plain=false", "-v=F"}));
  EXPECT_EQ(plain_->value, "false");
  EXPECT_EQ(verbose_->value, "false");
}

TEST_F(ParseFlagsTest, ErrorTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Bytes in the offending argument that cannot be shown as text appear as escapes. In a cluster
  // like "-vx", only the failing letter's part, "-x", is quoted. Three dashes, or "=" with no name
  // before it, count as bad syntax rather than unknown flags.
  const std::vector<Case> cases = {
      {{"--version"}, "unknown flag: --version"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-x"}, "unknown shorthand flag: \"x\" in -x"},
      {{"-vx"}, "unknown shorthand flag: \"x\" in -x"},
      {{"-\x1b[31m"}, "unknown shorthand flag: \"\\x1b\" in -\\x1b[31m"},
      {{"--a\nb\xff"}, "unknown flag: --a\\nb\\xff"},
      {{"---\n"}, "bad flag syntax: ---\\n"},
      {{"--key"}, "flag needs an argument: --key"},
      {{"-k"}, "flag needs an argument: \"k\" in -k"},
      {{"-vk"}, "flag needs an argument: \"k\" in -k"},
      {{"--plain=maybe"},
       "invalid argument \"maybe\" for \"--plain\" flag: parsing \"maybe\": invalid syntax"},
      {{"-v=2"},
       "invalid argument \"2\" for \"-v, --verbose\" flag: parsing \"2\": invalid syntax"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.args);
    ASSERT_FALSE(got) << c.err;
    EXPECT_EQ(got.error().message(), c.err);
  }
}

TEST(FlagUsages, AlignedColumnsSortedByName) {
  FlagSet set;
  set.AddBool("manual", 0, false, "paste a key");
  set.AddString("key", 0, "", "the key");
  set.AddString("registry", 'r', "https://x", "where");
  set.AddBool("help", 'h', false, "help for login");
  std::vector<const Flag*> flags;
  for (const auto& f : set.flags()) flags.push_back(f.get());
  // Rows are sorted by long name, not by the order they were added, and a non-empty default is
  // appended in quotes. The widest left part, "  -r, --registry string" (23 characters), plus 3
  // spaces puts every description at column 26.
  EXPECT_EQ(FlagUsages(flags),
            "  -h, --help              help for login\n"
            "      --key string        the key\n"
            "      --manual            paste a key\n"
            "  -r, --registry string   where (default \"https://x\")\n");
}

}  // namespace
}  // namespace command
