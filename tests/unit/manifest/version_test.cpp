#include "manifest/version.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace manifest {
namespace {

struct PartsCase {
  std::string input;
  std::array<int64_t, 3> want;
};

TEST(VersionParts, ReadsThreeNumbersIgnoringSuffixes) {
  const PartsCase cases[] = {
      {"v1.2.3", {1, 2, 3}},
      {"  1.2 \t", {1, 2, 0}},
      {"1.2.3-rc.1", {1, 2, 3}},
      {"1.2.3.4", {1, 2, 0}},  // the third piece keeps its dots and so does not read
      {"1.2+build.7", {1, 2, 7}},
      {"2.x", {2, 0, 0}},
      {"V1.2.3", {0, 2, 3}},  // only a lower-case v is dropped
      {"", {0, 0, 0}},
      {"1.2.", {1, 2, 0}},
      {"-1.2.3", {0, 2, 3}},  // a sign is where the piece is cut
      {"99999999999999999999.1.1", {0, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(versionParts(c.input), c.want) << c.input;
  }
}

struct LessCase {
  std::string a, b;
  bool want;
};

TEST(VersionLess, ComparesMajorMinorPatch) {
  const LessCase cases[] = {
      {"0.3.4", "0.4.0", true},       {"0.4.0", "0.4.0", false},  {"1.2.3-beta", "1.2.3", false},
      {"1.2.3", "1.2.3-beta", false}, {"1.2.3.1", "1.2.3", true},  // 1.2.0 against 1.2.3
      {"1.10.0", "1.9.9", false},     {"v2.0.0", "10.0.0", true}, {"1.2", "1.2.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(versionLess(c.a, c.b), c.want) << c.a << " < " << c.b;
  }
}

}  // namespace
}  // namespace manifest
