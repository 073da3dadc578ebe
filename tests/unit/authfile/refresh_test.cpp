/*
 * Exercises Require and RefreshIfExpired against a LocalService standing in for the token
 * endpoint; SetUp points VANTREL_AUTH_FILE at a temporary file and VANTREL_API_URL at the service.
 * Each test stores a session with Store, may script the reply to POST kTokenPath, and calls
 * Require with a 60-second margin. It then checks the error kind, the requests sent and whether
 * the file changed. The cases tell apart not signed in, session expired and transient refresh
 * failures, and show that a token that still works is kept when renewal cannot get through.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

#include "authfile/authfile.h"
#include "platform/clock.h"
#include "support/local_service.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::StartsWith;
using testsupport::ReadTextFile;
using testsupport::WriteTextFile;

constexpr const char* kTokenPath = "/id/auth/oauth/token";
// A token expiring within this margin is due for renewal: Store(120 s) lies beyond it, Store(30 s)
// inside it.
constexpr seconds kMargin{60};

class RefreshTest : public testing::Test {
 protected:
  void SetUp() override {
    env_.Set("VANTREL_AUTH_FILE", path_).Set("VANTREL_API_URL", service_.url() + "/");
  }

  // A stored session whose access token expires `expires_in` from now.
  authfile::AuthFile Store(std::chrono::nanoseconds expires_in,
                           std::string refresh_token = "rt-1") {
    // ObtainedAt is an hour back and the refresh expiry 20 hours ahead; the record is saved to
    // path_ so Require reads it from disk.
    authfile::AuthFile f;
    f.TokenType = "Bearer";
    f.AccessToken = "old-at";
    f.RefreshToken = std::move(refresh_token);
    f.Scope = "read";
    f.Profile = {.ID = "u1", .Email = "ada@example.com", .Name = "Ada"};
    util::Time now = platform::Now();
    f.ObtainedAt = now.Add(-hours(1));
    f.AccessExpiresAt = now.Add(expires_in);
    f.RefreshExpiresAt = now.Add(hours(20));
    EXPECT_TRUE(authfile::SaveTo(path_, f));
    return f;
  }

  size_t TokenRequests() const { return service_.requests("POST", kTokenPath).size(); }

  testsupport::TempDir dir_;
  // Initialised from dir_, which is declared first and therefore already constructed.
  const std::string path_ = dir_.file("cfg/auth.json");
  testsupport::LocalService service_;
  testsupport::ScopedEnv env_;
};

TEST_F(RefreshTest, NoFileIsNotSignedIn) {
  auto r = authfile::Require(kMargin);
  ASSERT_FALSE(r);
  EXPECT_TRUE(util::Is(r.error(), authfile::ErrNotSignedIn()));
  EXPECT_EQ(r.error().message(), "vantrel: not signed in, run `vantrel auth login`");
  EXPECT_EQ(TokenRequests(), 0u);
}

// A file that cannot be parsed is treated like no file, with the same message.
TEST_F(RefreshTest, DamagedFileIsNotSignedIn) {
  WriteTextFile(path_, "{\"access_token\": ");
  auto r = authfile::Require(kMargin);
  ASSERT_FALSE(r);
  EXPECT_TRUE(util::Is(r.error(), authfile::ErrNotSignedIn()));
  EXPECT_EQ(r.error().message(), authfile::ErrNotSignedIn().message());
}

TEST_F(RefreshTest, TokenValidBeyondMarginNeedsNoRequest) {
  authfile::AuthFile stored = Store(seconds(120));
  auto r = authfile::Require(kMargin);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, stored);
  EXPECT_EQ(TokenRequests(), 0u);
}

// The empty refresh token makes a token inside the margin count as expired without any request,
// even though it has 30 s left.
TEST_F(RefreshTest, NoRefreshTokenIsExpiredEvenWhileTokenStillWorks) {
  Store(seconds(30), "");
  auto r = authfile::Require(kMargin);
  ASSERT_FALSE(r);
  EXPECT_TRUE(util::Is(r.error(), authfile::ErrSessionExpired()));
  EXPECT_EQ(r.error().message(), "vantrel: session expired, run `vantrel auth login`");
  EXPECT_EQ(TokenRequests(), 0u);
}

// invalid_grant means the refresh token is dead: the session is reported expired and the file is
// left byte-for-byte unchanged.
TEST_F(RefreshTest, InvalidGrantIsExpiredEvenWhileTokenStillWorks) {
  Store(seconds(30));
  const std::string before = ReadTextFile(path_);
  service_.reply("POST", kTokenPath, 400, R"({"error":"invalid_grant","error_description":"x"})");
  auto r = authfile::Require(kMargin);
  ASSERT_FALSE(r);
  EXPECT_TRUE(util::Is(r.error(), authfile::ErrSessionExpired()));
  EXPECT_EQ(ReadTextFile(path_), before);
}

TEST_F(RefreshTest, EndpointDownKeepsTokenThatStillWorks) {
  authfile::AuthFile stored = Store(seconds(30));
  // Port 1 refuses connections; the 30 s token is still usable, so Require returns it instead of
  // failing.
  env_.Set("VANTREL_API_URL", "http://127.0.0.1:1");
  auto r = authfile::Require(kMargin);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, stored);
}

TEST_F(RefreshTest, EndpointDownWithExpiredTokenFails) {
  Store(-hours(1));
  env_.Set("VANTREL_API_URL", "http://127.0.0.1:1");
  auto r = authfile::Require(kMargin);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(),
              StartsWith("vantrel: token refresh failed: Post \"http://127.0.0.1:1/id/auth/oauth/"
                         "token\": "));
  // A network failure is not ErrSessionExpired, so callers can tell a transient failure from one
  // that needs a new login.
  EXPECT_FALSE(util::Is(r.error(), authfile::ErrSessionExpired()));
}

// Answers that are not a usable renewal, with the old token already expired.
struct FailureCase {
  const char* name;
  int status;
  std::string body;
  // Only a prefix is compared, because decoding errors append parser text after it.
  std::string want_prefix;
};

TEST_F(RefreshTest, FailedRenewalsWithExpiredToken) {
  const std::string valid = R"({"access_token":"new-at","expires_in":3600})";
  // Any status other than 200 fails, including 201 with a valid body. The body is trimmed of
  // surrounding whitespace in the message, and an oversized answer is cut and then fails to
  // decode.
  const FailureCase cases[] = {
      {"OtherError", 401, "  {\"error\":\"invalid_client\"}\n",
       "vantrel: token refresh failed: vantrel: token refresh failed (401 Unauthorized): "
       "{\"error\":\"invalid_client\"}"},
      {"Created", 201, valid,
       "vantrel: token refresh failed: vantrel: token refresh failed (201 Created): " + valid},
      {"ServerErrorPlainText", 503, "down for maintenance",
       "vantrel: token refresh failed: vantrel: token refresh failed (503 Service Unavailable): "
       "down for maintenance"},
      {"NotJson", 200, "<html>hello</html>",
       "vantrel: token refresh failed: vantrel: decoding refresh response: "},
      {"WrongType", 200, R"({"access_token": 7})",
       "vantrel: token refresh failed: vantrel: decoding refresh response: "},
      // A valid answer longer than 1 MiB is cut before decoding.
      {"LongerThanOneMiB", 200,
       R"({"access_token":"new-at",)" + std::string(1 << 20, ' ') + R"("expires_in":60})",
       "vantrel: token refresh failed: vantrel: decoding refresh response: "},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-stored on each pass so every case starts from the same expired session.
    Store(-hours(1));
    const std::string before = ReadTextFile(path_);
    service_.reply("POST", kTokenPath, c.status, c.body);
    auto r = authfile::Require(kMargin);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message(), StartsWith(c.want_prefix));
    EXPECT_FALSE(util::Is(r.error(), authfile::ErrSessionExpired()));
    EXPECT_FALSE(util::Is(r.error(), authfile::ErrNotSignedIn()));
    EXPECT_EQ(ReadTextFile(path_), before);
  }
}

TEST_F(RefreshTest, RenewalSendsRefreshGrantAndRewritesFile) {
  // The refresh token holds a space, slash, plus, ampersand and equals sign so that form encoding
  // shows in the body.
  authfile::AuthFile stored = Store(seconds(30), "r t/+&=");
  // The reply has no expires_in or refresh token: the access token gets one hour from ObtainedAt,
  // the refresh expiry 24 hours, and the other fields are carried over.
  service_.reply("POST", kTokenPath, 200, R"({"access_token":"new-at"})");
  util::Time before = platform::Now();
  auto r = authfile::Require(kMargin);
  util::Time after = platform::Now();
  ASSERT_TRUE(r) << r.error().message();

  auto sent = service_.requests("POST", kTokenPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token&refresh_token=r+t%2F%2B%26%3D");
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].Header("Accept"), "application/json");
  EXPECT_EQ(sent[0].Header("Authorization"), "");

  EXPECT_EQ(r->AccessToken, "new-at");
  EXPECT_EQ(r->TokenType, "Bearer");
  EXPECT_EQ(r->RefreshToken, stored.RefreshToken);
  EXPECT_EQ(r->Scope, stored.Scope);
  EXPECT_EQ(r->Profile, stored.Profile);
  // ObtainedAt is taken during the call, so it lies between the clock readings on either side.
  EXPECT_GE(r->ObtainedAt, before);
  EXPECT_LE(r->ObtainedAt, after);
  EXPECT_EQ(r->AccessExpiresAt, r->ObtainedAt.Add(hours(1)));
  EXPECT_EQ(r->RefreshExpiresAt, r->ObtainedAt.Add(hours(24)));

  auto reloaded = authfile::LoadFrom(path_);
  ASSERT_TRUE(reloaded.found);
  EXPECT_EQ(reloaded.file, *r);
}

// An answer without an access token is saved as an empty access token. Require then reports not
// signed in, but the refresh token is kept, so the next call can renew.
TEST_F(RefreshTest, EmptyAnswerClearsTokenButKeepsRefreshToken) {
  Store(-hours(1));
  service_.reply("POST", kTokenPath, 200, "{}");
  auto r = authfile::Require(kMargin);
  ASSERT_FALSE(r);
  EXPECT_TRUE(util::Is(r.error(), authfile::ErrNotSignedIn()));

  auto reloaded = authfile::LoadFrom(path_);
  ASSERT_TRUE(reloaded.found);
  EXPECT_EQ(reloaded.file.AccessToken, "");
  EXPECT_EQ(reloaded.file.RefreshToken, "rt-1");

  // The next run renews with the kept refresh token.
  service_.reply("POST", kTokenPath, 200, R"({"access_token":"again"})");
  auto again = authfile::Require(kMargin);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->AccessToken, "again");
}

// Makes a directory immutable (even root cannot add files to it) for the guard's lifetime.
class ImmutableDir {
 public:
  // Saves the original flags in flags_ and sets the immutable flag; ok_ is true only if both
  // ioctls succeed.
  explicit ImmutableDir(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    int flags = flags_ | FS_IMMUTABLE_FL;
    ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // Restores the saved flags only if they were changed, so a failed setup leaves the directory as
  // it was.
  ~ImmutableDir() {
    if (ok_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  int flags_ = 0;
  bool ok_ = false;
};

TEST_F(RefreshTest, RenewedTokenIsUsedWhenSavingFails) {
  Store(-hours(1));
  const std::string before = ReadTextFile(path_);
  service_.reply("POST", kTokenPath, 200, R"({"access_token":"new-at","expires_in":600})");
  ImmutableDir frozen(dir_.file("cfg"));
  // Setting the flag needs privilege and filesystem support; without it the test cannot freeze the
  // directory.
  if (!frozen.ok()) GTEST_SKIP() << "cannot make a directory immutable here";

  // Renewal succeeds but saving into the frozen directory fails: found is true, error is set, and
  // the new token is still returned.
  auto refreshed = authfile::RefreshIfExpired(kMargin);
  EXPECT_TRUE(refreshed.found);
  ASSERT_TRUE(refreshed.error);
  EXPECT_EQ(refreshed.file.AccessToken, "new-at");

  // Require still succeeds with the new token while the file on disk is unchanged.
  auto r = authfile::Require(kMargin);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->AccessToken, "new-at");
  EXPECT_EQ(ReadTextFile(path_), before);
}

}  // namespace
