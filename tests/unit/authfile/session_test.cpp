/*
 * Tests how AuthFile::Apply folds a TokenResponse into a stored record, and how AccessValid and
 * AccessValidAt judge whether the access token is still usable with a margin. Each Apply case
 * starts from the same Old() record and compares the whole record, so a case shows both the fields
 * that change and the fields that stay. Lifetimes are measured from the fixed instant kNow, which
 * is passed to Apply.
 */
#include <gtest/gtest.h>

#include "authfile/authfile.h"
#include "platform/clock.h"

namespace {

using std::chrono::seconds;

// A fixed instant with a two-hour offset. The expected expiry times are built from the same value
// that Apply receives, so they compare exactly.
const util::Time kNow = util::Time::FromUnix(1'800'000'000, 250, 2 * 3600);

// Every token field holds a recognisable old value, so a case shows which fields a response
// replaces and which it keeps. expect never touches Profile, so Apply must leave it alone.
authfile::AuthFile Old() {
  authfile::AuthFile f;
  f.TokenType = "Old";
  f.AccessToken = "old-at";
  f.RefreshToken = "old-rt";
  f.Scope = "old-scope";
  f.Profile = {.ID = "u1", .Email = "e", .Name = "n"};
  return f;
}

struct ApplyCase {
  const char* name;
  authfile::TokenResponse response;
  authfile::AuthFile want;
};

TEST(AuthFileApplyTest, FoldsResponseIntoRecord) {
  auto expect = [](std::string type, std::string at, std::string rt, std::string scope,
                   int64_t access_s, int64_t refresh_s) {
    authfile::AuthFile f = Old();
    f.TokenType = type;
    f.AccessToken = at;
    f.RefreshToken = rt;
    f.Scope = scope;
    f.AccessExpiresAt = kNow.Add(seconds(access_s));
    f.RefreshExpiresAt = kNow.Add(seconds(refresh_s));
    f.ObtainedAt = kNow;
    return f;
  };
  // Read together, the cases show the rules. An absent refresh token or scope keeps the old value.
  // An absent token type becomes "Bearer" rather than the old "Old". The access token is always
  // replaced, even by an empty one. Absent or negative lifetimes default to 3600 s and 86400 s.
  const ApplyCase cases[] = {
      {"Full",
       {.AccessToken = "a",
        .RefreshToken = "r",
        .Scope = "s",
        .TokenType = "MAC",
        .ExpiresIn = 60,
        .RefreshTokenExpiresIn = 120},
       expect("MAC", "a", "r", "s", 60, 120)},
      {"OnlyAccessToken",
       {.AccessToken = "a"},
       expect("Bearer", "a", "old-rt", "old-scope", 3600, 86400)},
      {"EmptyAccessTokenReplaces",
       {.ExpiresIn = 10},
       expect("Bearer", "", "old-rt", "old-scope", 10, 86400)},
      {"NegativeLifetimesUseDefaults",
       {.AccessToken = "a", .ExpiresIn = -1, .RefreshTokenExpiresIn = -5},
       expect("Bearer", "a", "old-rt", "old-scope", 3600, 86400)},
  };
  for (const ApplyCase& c : cases) {
    authfile::AuthFile f = Old();
    f.Apply(kNow, c.response);
    EXPECT_EQ(f, c.want) << c.name;
    // Times keep the offset of `now`, so the file shows the local offset.
    EXPECT_EQ(f.AccessExpiresAt.OffsetSeconds(), 2 * 3600) << c.name;
  }
}

TEST(AuthFileApplyTest, HugeLifetimeDoesNotOverflow) {
  authfile::AuthFile f = Old();
  // Adding INT64_MAX seconds must not wrap to a time before now. The test only asks for an access
  // expiry more than 50 years ahead and a refresh expiry after kNow.
  f.Apply(kNow, {.AccessToken = "a", .ExpiresIn = INT64_MAX, .RefreshTokenExpiresIn = INT64_MAX});
  EXPECT_GT(f.AccessExpiresAt, kNow.Add(seconds(int64_t{50} * 365 * 86400)));
  EXPECT_GT(f.RefreshExpiresAt, kNow);
}

TEST(AuthFileAccessValidTest, MarginIsStrict) {
  struct Case {
    const char* name;
    const char* token;
    int64_t expires_in_s;
    int64_t margin_s;
    bool want;
  } cases[] = {
      {"61sLeftMargin60", "at", 61, 60, true},        {"59sLeftMargin60", "at", 59, 60, false},
      {"ExpiredMargin0", "at", -1, 0, false},         {"ValidMargin0", "at", 5, 0, true},
      {"EmptyTokenNeverValid", "", 100000, 0, false},
  };
  // Each case keeps its lifetime a full second away from its margin, because AccessValid reads the
  // clock later than this loop does. The exact boundary is checked below with a fixed now.
  for (const Case& c : cases) {
    authfile::AuthFile f;
    f.AccessToken = c.token;
    f.AccessExpiresAt = platform::Now().Add(seconds(c.expires_in_s));
    EXPECT_EQ(f.AccessValid(seconds(c.margin_s)), c.want) << c.name;
  }
  authfile::AuthFile exact;
  exact.AccessToken = "at";
  exact.AccessExpiresAt = kNow.Add(seconds(60));
  // Exactly 60 s left with a 60 s margin is not valid, and with a 59 s margin it is. The remaining
  // time must be strictly greater than the margin.
  EXPECT_FALSE(exact.AccessValidAt(kNow, seconds(60)));
  EXPECT_TRUE(exact.AccessValidAt(kNow, seconds(59)));
}

}  // namespace
