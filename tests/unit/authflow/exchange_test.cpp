// Key exchange, profile, revoke and the pasted-key flow against the local service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "authflow/authflow.h"
#include "authflow/internal.h"
#include "build_info.h"
#include "support/local_service.h"
#include "support/scoped_env.h"
#include "support/signin_routes.h"

namespace authflow {
namespace {

using ::testing::StartsWith;

class ExchangeTest : public ::testing::Test {
 protected:
  // The local service stands in for both the web and the API origin, and signin_ adds the sign-in
  // routes to it. service_ is declared before signin_, so it exists when signin_ is built from it.
  ExchangeTest() : signin_(service_) {
    env_.Set("VANTREL_WEB_URL", service_.url()).Set("VANTREL_API_URL", service_.url());
  }

  util::Context ctx_ = util::Context::Background();
  testsupport::LocalService service_;
  testsupport::SigninRoutes signin_;
  testsupport::ScopedEnv env_;
};

TEST(WebBaseTest, DropsTrailingSlashesAndFallsBackToTheBuiltInOrigin) {
  struct Case {
    const char* value;
    std::string want;
  };
  // All trailing slashes are dropped and any path is kept. "/" trims down to empty, and empty
  // falls back to the built-in origin, just as an unset variable does.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080///", "http://127.0.0.1:8080"},
      {"https://staging.example/base/", "https://staging.example/base"},
      {"/", build_info::kWebOrigin},
      {"", build_info::kWebOrigin},
  };
  for (const Case& c : cases) {
    testsupport::ScopedEnv env;
    env.Set("VANTREL_WEB_URL", c.value);
    EXPECT_EQ(WebBase(), c.want) << c.value;
  }
  testsupport::ScopedEnv env;
  env.Unset("VANTREL_WEB_URL");
  EXPECT_EQ(WebBase(), build_info::kWebOrigin);
}

TEST_F(ExchangeTest, ManualTrimsTheKeyAndBuildsTheSession) {
  const std::string key = signin_.IssueKey();
  // Leading blanks and the trailing newline are removed before the key is sent, as the recorded
  // request body shows.
  auto session = Manual(ctx_, " \t" + key + "\n");
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(service_.requests("POST", "/cli-api/exchange").at(0).body,
            R"({"key":")" + key + R"("})");
  EXPECT_EQ(session->AccessToken, signin_.AccessTokens().at(0));
  EXPECT_EQ(session->RefreshToken, signin_.RefreshTokens().at(0));
  EXPECT_EQ(session->TokenType, "Bearer");
  // No lifetimes in the answer: one hour and 24 hours from sign-in.
  EXPECT_EQ(session->AccessExpiresAt.Sub(session->ObtainedAt), std::chrono::hours(1));
  EXPECT_EQ(session->RefreshExpiresAt.Sub(session->ObtainedAt), std::chrono::hours(24));
  EXPECT_EQ(session->Profile, (authfile::Profile{"usr_42", "ada@example.com", "Ada Lovelace"}));
}

TEST_F(ExchangeTest, ManualChecksThePrefixBeforeSendingAnything) {
  // The prefix check is case-sensitive and needs "vtk_" at the very start. "  " fails because
  // trimming leaves it empty. In all of these cases no request reaches the service.
  for (const char* key : {"VTK_abc", "Vtk_abc", "vtk", "", "  ", "abc_vtk_"}) {
    auto session = Manual(ctx_, key);
    ASSERT_FALSE(session) << key;
    EXPECT_EQ(session.error().message(), "vantrel: expected a key starting with vtk_");
  }
  EXPECT_TRUE(service_.requests().empty());

  // The prefix alone passes the test and is sent.
  auto bare = Manual(ctx_, "vtk_");
  ASSERT_FALSE(bare);
  EXPECT_EQ(service_.requests("POST", "/cli-api/exchange").at(0).body, R"({"key":"vtk_"})");
}

TEST_F(ExchangeTest, RefusedExchangesSayWhy) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  // The message is "key exchange failed (status text): " followed by a reason. The reason is the
  // "error" member when it is non-empty; otherwise it is the whole body with surrounding
  // whitespace trimmed. A non-2xx status fails even when the answer says success is true.
  const Case cases[] = {
      {200, R"({"success":false,"error":"key already used"})",
       "vantrel: key exchange failed (200 OK): key already used"},
      {502, "\n  <html><body>Bad gateway</body></html>\n\n",
       "vantrel: key exchange failed (502 Bad Gateway): <html><body>Bad gateway</body></html>"},
      {200, "not json", "vantrel: key exchange failed (200 OK): not json"},
      {401, R"({"success":true,"error":"","access_token":"x"})",
       R"(vantrel: key exchange failed (401 Unauthorized): {"success":true,"error":"","access_token":"x"})"},
      // A member of the wrong type is skipped; the others are still read.
      {403, R"({"success":"yes","error":"forbidden"})",
       "vantrel: key exchange failed (403 Forbidden): forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    service_.reply("POST", "/cli-api/exchange", c.status, c.body);
    auto tokens = exchangeKey(ctx_, service_.url(), "vtk_x");
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().message(), c.want);
  }
}

TEST_F(ExchangeTest, AcceptedExchangeTakesWhatItIsGiven) {
  // This answer has no lowercase "success" member, yet it is accepted. token_type has the wrong
  // type and is left empty. refresh_url is not read, so the refresh token stays empty.
  service_.reply("POST", "/cli-api/exchange", 200,
                 R"({"SUCCESS":true,"access_token":"vat_1","token_type":7,"refresh_url":"/r"})");
  auto tokens = exchangeKey(ctx_, service_.url(), "vtk_x");
  ASSERT_TRUE(tokens) << tokens.error().message();
  EXPECT_EQ(tokens->AccessToken, "vat_1");
  EXPECT_EQ(tokens->RefreshToken, "");
  EXPECT_EQ(tokens->TokenType, "");
  EXPECT_EQ(service_.requests().at(0).Header("Accept"), "application/json");
}

TEST_F(ExchangeTest, UnreachableExchangeIsReportedWithItsCause) {
  auto tokens = exchangeKey(ctx_, "http://127.0.0.1:1", "vtk_x");
  ASSERT_FALSE(tokens);
  // Nothing is expected to listen on loopback port 1. The transport error is wrapped with the
  // method and the full URL.
  EXPECT_THAT(
      tokens.error().message(),
      StartsWith(R"(vantrel: exchanging key: Post "http://127.0.0.1:1/cli-api/exchange": )"));

  auto expired = util::Context::Background().WithTimeout(std::chrono::seconds(0));
  auto late = exchangeKey(expired, service_.url(), "vtk_x");
  ASSERT_FALSE(late);
  // The deadline error is still recognisable through util::Is after wrapping, so callers can tell
  // a timeout from other failures.
  EXPECT_TRUE(util::Is(late.error(), util::ErrDeadlineExceeded())) << late.error().message();
}

TEST_F(ExchangeTest, ProfileNameIsTrimmedAndFailuresAreReported) {
  service_.reply(
      "GET", "/id/user/profile/info", 200,
      R"({"payload":{"id":"u1","primaryIdentifier":{"value":"a@b.c"},"user":{"fName":"Ada"}}})");
  auto profile = fetchProfile(ctx_, "vat_1");
  ASSERT_TRUE(profile) << profile.error().message();
  EXPECT_EQ(*profile, (authfile::Profile{"u1", "a@b.c", "Ada"}));
  auto req = service_.requests().back();
  EXPECT_EQ(req.Header("Authorization"), "Bearer vat_1");
  EXPECT_EQ(req.Header("Accept-Language"), "en");
  EXPECT_EQ(req.Header("Accept"), "application/json");

  // An empty payload still succeeds, with empty fields.
  service_.reply("GET", "/id/user/profile/info", 200, R"({"payload":{}})");
  ASSERT_TRUE(fetchProfile(ctx_, "vat_1"));
  EXPECT_EQ(fetchProfile(ctx_, "vat_1")->Name, "");

  service_.reply("GET", "/id/user/profile/info", 401, "{}");
  auto refused = fetchProfile(ctx_, "vat_1");
  ASSERT_FALSE(refused);
  // A refused profile request reports only the status, not the body.
  EXPECT_EQ(refused.error().message(), "vantrel: profile request failed (401 Unauthorized)");

  service_.reply("GET", "/id/user/profile/info", 200, "<html>");
  // A body that is not JSON fails even with status 200.
  EXPECT_FALSE(fetchProfile(ctx_, "vat_1"));
}

TEST_F(ExchangeTest, ASessionWithoutProfileIsStillASession) {
  // A failing profile request does not fail complete. The session keeps its tokens and gets an
  // empty Profile.
  service_.reply("GET", "/id/user/profile/info", 500, "");
  auto session = complete(ctx_, service_.url(), signin_.IssueKey());
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->AccessToken, signin_.AccessTokens().at(0));
  EXPECT_EQ(session->Profile, authfile::Profile{});
}

TEST_F(ExchangeTest, RevokeSendsTheRefreshTokenAndAcceptsAnyAnswer) {
  // An empty refresh token succeeds without sending any request.
  EXPECT_TRUE(Revoke(ctx_, ""));
  EXPECT_TRUE(service_.requests().empty());

  // Every HTTP status counts as success. Only a failure to reach the service is reported.
  for (int status : {200, 401, 500}) {
    service_.reply("POST", "/cli-api/revoke", status, "");
    EXPECT_TRUE(Revoke(ctx_, "vrt_<&>")) << status;
  }
  auto req = service_.requests().back();
  EXPECT_EQ(req.body, R"({"refresh_token":"vrt_\u003c\u0026\u003e"})");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Accept"), "");

  testsupport::ScopedEnv env;
  env.Set("VANTREL_WEB_URL", "http://127.0.0.1:1/");
  // The revoke URL is built from VANTREL_WEB_URL with its trailing slash dropped. The transport
  // error comes back without the vantrel: prefix.
  auto unreachable = Revoke(ctx_, "vrt_1");
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error().message(),
              StartsWith(R"(Post "http://127.0.0.1:1/cli-api/revoke": )"));
}

}  // namespace
}  // namespace authflow
