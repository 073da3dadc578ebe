/*
 * Checks compareVersions against a table of pairs, each run in both orders, so every result must
 * also flip its sign when the arguments swap.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest/version.h"

namespace manifest {
namespace {

// want is -1, 0 or 1 for a against b; a zero case also demands zero when swapped.
struct CompareCase {
  std::string a, b;
  int want;
};

TEST(CompareVersions, NumbersAsNumbersAndTextAsText) {
  const CompareCase cases[] = {
      {"1.10.0", "1.9.9", 1},
      {"v1.2", "1.2.0", 0},
      {"1.2", "1.2.1", -1},
      {"1.2.3-beta", "1.2.3", 1},
      {"1.2.3", "1.2.3-beta", -1},
      {"1.2.x", "1.2.10", 1},
      {"1..2", "1.0.2", 0},
      {"1.2.3.4", "1.2.3", 1},
      {"2.0.0-rc.1", "2.0.0", 1},
      {" 1.0", "1.0", -1},  // blanks are not trimmed: " 1" is text
      {"V1.0", "1.0", 1},
      {"", "0.0", 0},
      // Numbers longer than 64 bits still compare as numbers, not as text.
      {"10000000000000000000", "9", 1},
      {"1.0777007070070700000100040000", "1.1", 1},
      {"+10000000000000000000", "9", 1},
      {"-10000000000000000000", "-9", -1},
      {"-0", "0", 0},
      {"00000000000000000000000000000007", "7", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Negating want checks symmetry: "1.2.3-beta" against "1.2.3" gives 1, so "1.2.3" against
    // "1.2.3-beta" must give -1.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace manifest
