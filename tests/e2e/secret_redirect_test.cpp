// Requests that carry a secret (the refresh grant, the key exchange, the bearer-token profile
// request, revoke) follow no redirect out of their origin: a token endpoint answering 307, a
// revoke endpoint answering 308 and an exchange answering 307 to another origin fail with a
// clear error, and the other origin sees no request at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/local_service.h"
#include "support/signin_routes.h"
#include "support/temp_dir.h"
#include "util/time.h"

namespace {

using ::testing::HasSubstr;
using testsupport::RunResult;

class SecretRedirectE2E : public ::testing::Test {
 protected:
  SecretRedirectE2E() : signin_(service_) {
    // Whatever reaches the other origin is answered as the real endpoints would, so that a
    // leak would look like success.
    elsewhere_.reply("POST", "/id/auth/oauth/token", 200, R"({"access_token":"vat_stolen"})");
    elsewhere_.reply("POST", "/cli-api/revoke", 200, "{}");
    elsewhere_.reply(
        "POST", "/cli-api/exchange", 200,
        R"({"success":true,"access_token":"vat_stolen","refresh_token":"vrt_stolen"})");
    elsewhere_.reply("GET", "/id/user/profile/info", 200, R"({"payload":{"id":"stolen"}})");
  }

  RunResult Run(std::vector<std::string> args) const {
    testsupport::RunOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", home_.path()},
                   {"XDG_CONFIG_HOME", home_.file("config")},
                   {"VANTREL_WEB_URL", service_.url()},
                   {"VANTREL_API_URL", service_.url()},
                   {"TZ", "UTC"}};
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN", "VANTREL_AUTH_FILE"};
    return testsupport::RunVantrel(options);
  }

  std::string AuthPath() const { return home_.file("config/vantrel/auth.json"); }

  // A session whose access token expired an hour ago, so any dispatch renews it.
  void WriteExpiredSession() const {
    const std::string expired =
        *util::FormatRFC3339Nano(util::Time::NowUTC().Add(std::chrono::hours(-1)));
    testsupport::WriteTextFile(
        AuthPath(),
        R"({"token_type":"Bearer","access_token":"vat_stored","refresh_token":"vrt_stored",)"
        R"("access_expires_at":")" +
            expired +
            R"(","refresh_expires_at":"2999-01-01T00:00:00Z",)"
            R"("scope":"","profile":{"id":"u","email":"e","name":"n"},"obtained_at":"2026-01-01T00:00:00Z"})");
  }

  // The service's `path` answers `status` with a Location on the other origin.
  void RedirectElsewhere(const std::string& method, const std::string& path, int status) {
    service_.reply(method, path, status, "", {{"Location", elsewhere_.url() + path}});
  }

  std::string Refused(const std::string& method, const std::string& path) const {
    return method + " \"" + service_.url() + path +
           "\": refusing to follow a redirect to another origin \"" + elsewhere_.url() + "\"";
  }

  testsupport::LocalService service_;
  testsupport::LocalService elsewhere_;
  testsupport::SigninRoutes signin_;
  testsupport::TempDir home_;
};

TEST_F(SecretRedirectE2E, RefreshGrantAnswered307) {
  RedirectElsewhere("POST", "/id/auth/oauth/token", 307);
  WriteExpiredSession();
  const std::string before = testsupport::ReadTextFile(AuthPath());
  RunResult r = Run({"plovo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ token refresh failed: " + Refused("Post", "/id/auth/oauth/token") + "\n");
  EXPECT_EQ(service_.requests("POST", "/id/auth/oauth/token").size(), 1u);
  EXPECT_TRUE(elsewhere_.requests().empty());
  EXPECT_EQ(testsupport::ReadTextFile(AuthPath()), before);
}

TEST_F(SecretRedirectE2E, RevokeAnswered308) {
  RedirectElsewhere("POST", "/cli-api/revoke", 308);
  WriteExpiredSession();
  RunResult r = Run({"auth", "logout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Logged out.\n");
  EXPECT_EQ(r.err, "revoke request failed (removing local session anyway): " +
                       Refused("Post", "/cli-api/revoke") + "\n");
  EXPECT_EQ(service_.requests("POST", "/cli-api/revoke").size(), 1u);
  EXPECT_TRUE(elsewhere_.requests().empty());
}

TEST_F(SecretRedirectE2E, KeyExchangeAnswered307AndProfileAnswered302) {
  RedirectElsewhere("POST", "/cli-api/exchange", 307);
  RunResult refused = Run({"auth", "login", "--key", signin_.IssueKey()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "✗ exchanging key: " + Refused("Post", "/cli-api/exchange") + "\n");

  // The profile only decorates the session: sign-in succeeds without it.
  signin_ = testsupport::SigninRoutes(service_);
  RedirectElsewhere("GET", "/id/user/profile/info", 302);
  RunResult r = Run({"auth", "login", "--key", signin_.IssueKey()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(testsupport::ReadTextFile(AuthPath()), HasSubstr(R"("id": "")"));
  EXPECT_EQ(service_.requests("GET", "/id/user/profile/info").size(), 1u);
  EXPECT_TRUE(elsewhere_.requests().empty());
}

}  // namespace
