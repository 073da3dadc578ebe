#include "modenv/modenv.h"

#include <gtest/gtest.h>

#include "authfile/authfile.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using Vars = std::vector<std::string>;

TEST(Build, FourVariablesInOrderWithTheExpiryInWholeUTCSeconds) {
  authfile::AuthFile file;
  file.AccessToken = "at";
  file.RefreshToken = "rt";
  // 2026-09-11T22:27:15.9+03:00: the fraction is cut off, not rounded.
  file.AccessExpiresAt = util::ParseRFC3339("2026-09-11T22:27:15.9+03:00").value();
  EXPECT_EQ(modenv::Build("/home/ada/.config/vantrel/auth.json", "0.3.4", file),
            (Vars{"VANTREL_ACCESS_TOKEN=at", "VANTREL_TOKEN_EXPIRES_AT=2026-09-11T19:27:15Z",
                  "VANTREL_AUTH_FILE=/home/ada/.config/vantrel/auth.json",
                  "VANTREL_CORE_VERSION=0.3.4"}));
}

class Resolve : public ::testing::Test {
 protected:
  Resolve() {
    env_.Set("XDG_CONFIG_HOME", tmp_.file("config"))
        .Set("HOME", tmp_.path())
        .Unset("VANTREL_AUTH_FILE")
        // Nothing is listening: a renewal attempt would fail, not hang.
        .Set("VANTREL_API_URL", "http://127.0.0.1:9");
  }
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv env_;
};

TEST_F(Resolve, PersonalTokenGivesTwoVariablesWithoutTouchingTheFile) {
  env_.Set("VANTREL_TOKEN", " vtk_as is ");
  // A damaged credential file would make the stored session fail; it is never read.
  testsupport::WriteTextFile(tmp_.file("config/vantrel/auth.json"), "{damaged");
  auto vars = modenv::Resolve(std::chrono::seconds(60), "1.2.3");
  ASSERT_TRUE(vars.has_value()) << vars.error().message();
  EXPECT_EQ(*vars, (Vars{"VANTREL_ACCESS_TOKEN= vtk_as is ", "VANTREL_CORE_VERSION=1.2.3"}));
}

TEST_F(Resolve, SessionErrorsPassThroughAsTheSentinels) {
  // Unset, and set to the empty string, which counts as unset.
  for (bool set : {false, true}) {
    if (set) {
      env_.Set("VANTREL_TOKEN", "");
    } else {
      env_.Unset("VANTREL_TOKEN");
    }
    auto vars = modenv::Resolve(std::chrono::seconds(60), "1.2.3");
    ASSERT_FALSE(vars.has_value());
    EXPECT_TRUE(util::Is(vars.error(), authfile::ErrNotSignedIn())) << vars.error().message();
  }

  authfile::AuthFile file;
  file.AccessToken = "at";  // valid for 30 more seconds, inside the margin, no refresh token
  file.AccessExpiresAt = util::Time::NowUTC().Add(std::chrono::seconds(30));
  ASSERT_TRUE(authfile::Save(file).has_value());
  auto vars = modenv::Resolve(std::chrono::seconds(60), "1.2.3");
  ASSERT_FALSE(vars.has_value());
  EXPECT_TRUE(util::Is(vars.error(), authfile::ErrSessionExpired())) << vars.error().message();
}

}  // namespace
