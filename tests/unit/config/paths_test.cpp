#include <gtest/gtest.h>

#include "config/config.h"
#include "support/scoped_env.h"
#include "support/target.h"

namespace {

using testsupport::TargetPath;

// The variable the home directory comes from: USERPROFILE on Windows.
#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

// Paths in POSIX form; on the Windows target each is taken in its drive form.
struct DirCase {
  const char* name;
  const char* xdg;  // nullptr: unset
  const char* want;
};

class ConfigDirTest : public testing::TestWithParam<DirCase> {};

TEST_P(ConfigDirTest, FollowsXdgConfigHomeOrHome) {
  const DirCase& c = GetParam();
  testsupport::ScopedEnv env;
  env.Set(kHomeVariable, TargetPath("/home/ada"));
  if (c.xdg) {
    env.Set("XDG_CONFIG_HOME", TargetPath(c.xdg));
  } else {
    env.Unset("XDG_CONFIG_HOME");
  }
  auto dir = config::Dir();
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(*dir, TargetPath(c.want));

  // The derived paths hang off the same directory.
  const std::string base = c.want;
  EXPECT_EQ(*config::BinDir(), TargetPath(base + "/bin"));
  EXPECT_EQ(*config::InstalledPath(), TargetPath(base + "/installed.json"));
  EXPECT_EQ(*config::RegistryCachePath(), TargetPath(base + "/registry-cache.json"));
  EXPECT_EQ(*config::RegistryCacheSourcePath(), TargetPath(base + "/registry-cache.source"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDirTest,
    testing::Values(DirCase{"Unset", nullptr, "/home/ada/.config/vantrel"},
                    DirCase{"EmptyIsUnset", "", "/home/ada/.config/vantrel"},
                    DirCase{"Set", "/srv/cfg", "/srv/cfg/vantrel"},
                    DirCase{"TrailingSeparator", "/srv/cfg/", "/srv/cfg/vantrel"},
                    // A relative value is ignored (the XDG rule): the working directory must
                    // never become the place modules are run from.
                    DirCase{"RelativeIsIgnored", "rel/cfg", "/home/ada/.config/vantrel"},
                    DirCase{"DotIsIgnored", ".", "/home/ada/.config/vantrel"}),
    [](const testing::TestParamInfo<DirCase>& p) { return p.param.name; });

}  // namespace
