/*
 * Checks platform::MergeEnv, which combines a base list of NAME=value entries with an extra list,
 * and platform::EnvName, which takes the name part of one entry. A table of cases sets out the
 * merge rule: each name keeps the place of its first entry and the value of its last, and names
 * compare either exactly or without regard to case. The result must hold views of the callers' own
 * strings, not copies. A randomized test then compares MergeEnv with the same rule written out by
 * brute force, over lists built from a few names chosen to clash.
 */
#include "platform/envmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Env = std::vector<std::string>;

TEST(MergeEnv, LaterEntriesWinInThePlaceOfTheFirst) {
  struct Case {
    const char* what;
    Env base, extra;
    bool ignoreCase;
    Env want;
  } cases[] = {
      {"nothing extra", {"A=1", "B=2"}, {}, false, {"A=1", "B=2"}},
      {"new names are appended", {"A=1"}, {"B=2", "C=3"}, false, {"A=1", "B=2", "C=3"}},
      {"override keeps position",
       {"A=1", "TOKEN=old", "B=2"},
       {"TOKEN=new"},
       false,
       {"A=1", "TOKEN=new", "B=2"}},
      {"duplicates inside one list", {"A=1", "A=2"}, {"B=1", "B=2"}, false, {"A=2", "B=2"}},
      {"empty value still overrides", {"A=1"}, {"A="}, false, {"A="}},
      {"values may hold '='", {"A=x=y"}, {"A=y=z"}, false, {"A=y=z"}},
      {"case matters on POSIX", {"Path=/a"}, {"PATH=/b"}, false, {"Path=/a", "PATH=/b"}},
      {"case ignored on Windows", {"Path=C:\\a"}, {"PATH=C:\\b"}, true, {"PATH=C:\\b"}},
      {"per-drive variables keep their leading '='",
       {"=C:=C:\\x", "=D:=D:\\y"},
       {"=C:=C:\\z"},
       true,
       {"=C:=C:\\z", "=D:=D:\\y"}},
  };
  for (const auto& c : cases) {
    // MergeEnv takes string_views, so these views point into c.base and c.extra, which outlive the
    // call. That is what lets the pointer check below prove the result copied nothing.
    const std::vector<std::string_view> base(c.base.begin(), c.base.end());
    const std::vector<std::string_view> extra(c.extra.begin(), c.extra.end());
    const std::vector<std::string_view> got = platform::MergeEnv(base, extra, c.ignoreCase);
    EXPECT_EQ(Env(got.begin(), got.end()), c.want) << c.what;
    // The result views the given entries themselves.
    for (std::string_view entry : got) {
      // Compares data pointers, not text: a copy with equal contents would fail here, so this
      // checks where the entry lives.
      auto isEntry = [&](const std::string& e) { return e.data() == entry.data(); };
      EXPECT_TRUE(std::ranges::any_of(c.base, isEntry) || std::ranges::any_of(c.extra, isEntry))
          << c.what << ": " << entry;
    }
  }
}

// Lists of up to a few hundred entries over a small set of names that differ in case, in
// '=' and in length, against the rule written out the slow way: each name at its first
// place, holding its last entry.
TEST(MergeEnv, AgreesWithTheRuleOnRandomLists) {
  const std::string names[] = {"A", "a", "AB", "Ab", "B", "PATH", "Path", "=C:", "=c:", "", "X1"};
  // A fixed seed makes every round repeat exactly, so a failure reported as "round N" can be run
  // again.
  std::mt19937 random(20261216);
  for (int round = 0; round < 600; ++round) {
    // Odd rounds ignore case and even rounds do not, so each mode gets 300 of the 600 rounds.
    const bool ignoreCase = round % 2 == 1;
    auto randomList = [&](size_t most) {
      Env list(std::uniform_int_distribution<size_t>(0, most)(random));
      for (auto& e : list) {
        e = names[std::uniform_int_distribution<size_t>(0, std::size(names) - 1)(random)] + "=" +
            std::to_string(random() % 1000);
      }
      return list;
    };
    // The first 500 rounds use short lists, where the few names clash often. The last 100 use up
    // to 300 base and 40 extra entries to exercise longer inputs.
    const Env base = randomList(round < 500 ? 12 : 300);
    const Env extra = randomList(round < 500 ? 6 : 40);
    Env all = base;
    all.insert(all.end(), extra.begin(), extra.end());
    // Two entries clash when their EnvName parts are equal, compared byte for byte or after
    // toupper. The cast to unsigned char keeps toupper's argument in range for bytes above 127.
    auto same = [&](const std::string& x, const std::string& y) {
      const std::string_view a = platform::EnvName(x), b = platform::EnvName(y);
      return std::ranges::equal(a, b, [&](char p, char q) {
        return ignoreCase ? std::toupper(static_cast<unsigned char>(p)) ==
                                std::toupper(static_cast<unsigned char>(q))
                          : p == q;
      });
    };
    Env want;
    // Brute-force rule: skip entry i if an earlier entry has the same name; otherwise take the
    // last entry with that name. For {A=1, a=2, A=3}, comparing with case gives {A=3, a=2}, and
    // ignoring case gives {A=3}.
    for (size_t i = 0; i < all.size(); ++i) {
      if (std::any_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(i),
                      [&](const std::string& e) { return same(e, all[i]); }))
        continue;
      const auto last = std::find_if(all.rbegin(), all.rend(),
                                     [&](const std::string& e) { return same(e, all[i]); });
      want.push_back(*last);
    }
    const std::vector<std::string_view> baseViews(base.begin(), base.end());
    const std::vector<std::string_view> extraViews(extra.begin(), extra.end());
    const std::vector<std::string_view> got = platform::MergeEnv(baseViews, extraViews, ignoreCase);
    ASSERT_EQ(Env(got.begin(), got.end()), want) << "round " << round;
  }
}

// A leading '=' belongs to the name, as in per-drive entries, so the cut is at the first '=' after
// it. An entry with no '=' is all name, and an empty entry gives an empty name.
TEST(EnvName, IsTheTextBeforeTheFirstEqualsSign) {
  EXPECT_EQ(platform::EnvName("A=b=c"), "A");
  EXPECT_EQ(platform::EnvName("=C:=C:\\"), "=C:");
  EXPECT_EQ(platform::EnvName("NOVALUE"), "NOVALUE");
  EXPECT_EQ(platform::EnvName(""), "");
}

}  // namespace
