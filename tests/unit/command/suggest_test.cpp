/*
 * Checks EditDistance, an edit count that ignores ASCII case, where "lsit" to "list" costs 2 and
 * not 1. It also checks SuggestionsFor, which returns names close to the typed word ("Lst" gives
 * "list") or starting with it ("u" gives both u-names), in the order shown. An unrelated word, or
 * a 200000-character one, yields nothing.
 */
#include "command/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace command {
namespace {

TEST(EditDistance, CountsEditsIgnoringAsciiCase) {
  EXPECT_EQ(EditDistance("install", "install"), 0u);
  EXPECT_EQ(EditDistance("INSTALL", "install"), 0u);
  EXPECT_EQ(EditDistance("instal", "install"), 1u);
  EXPECT_EQ(EditDistance("lsit", "list"), 2u);
  EXPECT_EQ(EditDistance("", "list"), 4u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
}

TEST(SuggestionsFor, CloseNamesAndPrefixesInOrder) {
  const std::vector<std::string> names = {"auth",      "help",   "install", "list",
                                          "uninstall", "update", "version"};
  EXPECT_EQ(SuggestionsFor("instal", names), (std::vector<std::string>{"install"}));
  EXPECT_EQ(SuggestionsFor("Lst", names), (std::vector<std::string>{"list"}));
  EXPECT_EQ(SuggestionsFor("u", names), (std::vector<std::string>{"uninstall", "update"}));
  EXPECT_EQ(SuggestionsFor("hel", names), (std::vector<std::string>{"help"}));
  EXPECT_TRUE(SuggestionsFor("plovo", names).empty());
  EXPECT_TRUE(SuggestionsFor(std::string(200000, 'x'), names).empty());
}

}  // namespace
}  // namespace command
