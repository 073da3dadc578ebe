#include "platform/envmerge.h"

#include <gtest/gtest.h>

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
      {"override keeps position", {"A=1", "TOKEN=old", "B=2"}, {"TOKEN=new"}, false,
       {"A=1", "TOKEN=new", "B=2"}},
      {"duplicates inside one list", {"A=1", "A=2"}, {"B=1", "B=2"}, false, {"A=2", "B=2"}},
      {"empty value still overrides", {"A=1"}, {"A="}, false, {"A="}},
      {"values may hold '='", {"A=x=y"}, {"A=y=z"}, false, {"A=y=z"}},
      {"case matters on POSIX", {"Path=/a"}, {"PATH=/b"}, false, {"Path=/a", "PATH=/b"}},
      {"case ignored on Windows", {"Path=C:\\a"}, {"PATH=C:\\b"}, true, {"PATH=C:\\b"}},
      {"per-drive variables keep their leading '='", {"=C:=C:\\x", "=D:=D:\\y"}, {"=C:=C:\\z"},
       true, {"=C:=C:\\z", "=D:=D:\\y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MergeEnv(c.base, c.extra, c.ignoreCase), c.want) << c.what;
  }
}

TEST(EnvName, IsTheTextBeforeTheFirstEqualsSign) {
  EXPECT_EQ(platform::EnvName("A=b=c"), "A");
  EXPECT_EQ(platform::EnvName("=C:=C:\\"), "=C:");
  EXPECT_EQ(platform::EnvName("NOVALUE"), "NOVALUE");
  EXPECT_EQ(platform::EnvName(""), "");
}

}  // namespace
