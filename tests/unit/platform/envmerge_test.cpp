#include "platform/envmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    const std::vector<std::string_view> base(c.base.begin(), c.base.end());
    const std::vector<std::string_view> extra(c.extra.begin(), c.extra.end());
    const std::vector<std::string_view> got = platform::MergeEnv(base, extra, c.ignoreCase);
    EXPECT_EQ(Env(got.begin(), got.end()), c.want) << c.what;
    // The result views the given entries themselves.
    for (std::string_view entry : got) {
      auto isEntry = [&](const std::string& e) { return e.data() == entry.data(); };
      EXPECT_TRUE(std::ranges::any_of(c.base, isEntry) || std::ranges::any_of(c.extra, isEntry))
          << c.what << ": " << entry;
    }
  }
}

TEST(EnvName, IsTheTextBeforeTheFirstEqualsSign) {
  EXPECT_EQ(platform::EnvName("A=b=c"), "A");
  EXPECT_EQ(platform::EnvName("=C:=C:\\"), "=C:");
  EXPECT_EQ(platform::EnvName("NOVALUE"), "NOVALUE");
  EXPECT_EQ(platform::EnvName(""), "");
}

}  // namespace
