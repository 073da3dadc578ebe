// The development service's routes, over real HTTP on loopback: the sign-in page and its
// "Sign in" button, token lifetimes with refresh grants and revoke, and the release directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "release_dir.h"
#include "support/local_service.h"
#include "support/signin_page.h"
#include "support/signin_routes.h"
#include "support/temp_dir.h"
#include "support/token_routes.h"

namespace {

using nlohmann::json;
using testsupport::LocalService;

// A status of -1 marks a request that got no HTTP answer at all, because Send returns a default
// Answer when Do fails.
struct Answer {
  int status = -1;
  std::string body;
};

class DevRoutes : public ::testing::Test {
 protected:
  // tokens_ is an optional so that each test chooses its token lifetimes; every test calls Start
  // once before its first request.
  void Start(testsupport::TokenLifetimes lifetimes) {
    tokens_.emplace(service_, signin_, lifetimes);
    testsupport::AddSigninPage(service_, signin_);
  }
  // A request with the program's own HTTP client, which follows redirects.
  Answer Send(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& type = "", const std::string& bearer = "") {
    platform::http::Request req{.method = method, .url = service_.url() + path, .body = body};
    if (!type.empty()) req.headers.push_back({"Content-Type", type});
    if (!bearer.empty()) req.headers.push_back({"Authorization", "Bearer " + bearer});
    auto answer = platform::http::Do(util::Context::Background(), req);
    // The transport error is dropped here; callers see only status -1.
    if (!answer) return {};
    return {answer->status_code, answer->body};
  }
  Answer Form(const std::string& path, const std::string& body) {
    return Send("POST", path, body, "application/x-www-form-urlencoded");
  }
  // Exchanges a fresh key; gives the answer's JSON.
  json SignIn() {
    // Each call issues a new key, and the test expects the exchange to answer 200 with JSON
    // holding access_token and refresh_token.
    Answer a = Send("POST", "/cli-api/exchange", json{{"key", signin_.IssueKey()}}.dump(),
                    "application/json");
    EXPECT_EQ(a.status, 200);
    return json::parse(a.body);
  }
  int Profile(const std::string& access) {
    return Send("GET", "/id/user/profile/info", "", "", access).status;
  }
  Answer Refresh(const std::string& refresh, const std::string& grant = "refresh_token") {
    // The refresh token goes into the form body unencoded, so the tests use token values that need
    // no escaping.
    return Form("/id/auth/oauth/token", "grant_type=" + grant + "&refresh_token=" + refresh);
  }

  LocalService service_;
  // Members are built in declaration order, so signin_ receives an already constructed service_.
  testsupport::SigninRoutes signin_{service_};
  std::optional<testsupport::TokenRoutes> tokens_;
};

TEST_F(DevRoutes, SignInButtonSendsAFreshKeyToTheLoopbackCallback) {
  Start({});
  // Stands in for vantrel's loopback callback.
  LocalService callback;
  callback.reply("GET", "/callback", 200, "ok");
  const std::string port = std::to_string(callback.port());

  // The state "a%22b%3Cc" decodes to a"b<c, and the page must echo it HTML-escaped as
  // a&quot;b&lt;c.
  Answer page = Send("GET", "/cli?port=" + port + "&state=a%22b%3Cc");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<button type=\"submit\">Sign in</button>"), std::string::npos);
  EXPECT_NE(page.body.find("value=\"a&quot;b&lt;c\""), std::string::npos) << page.body;
  EXPECT_TRUE(signin_.IssuedKeys().empty()) << "a key before the click";

  // Only this click issues a key. The callback must receive the decoded state and exactly that one
  // key.
  Answer click = Form("/cli/approve", "port=" + port + "&state=a%22b%3Cc");
  EXPECT_EQ(click.status, 200);
  auto calls = callback.requests("GET", "/callback");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Query("state"), "a\"b<c");
  ASSERT_EQ(signin_.IssuedKeys().size(), 1u);
  EXPECT_EQ(calls[0].Query("key"), signin_.IssuedKeys()[0]);
}

TEST_F(DevRoutes, IncompleteSignInLinksGetNoKey) {
  Start({});
  // The cases are: port 0, a port above 65535, a non-numeric port, an empty port, a missing state
  // and an empty state. Both the page and the approve route must answer 400, and no key is issued.
  for (std::string query : {"port=0&state=s", "port=65536&state=s", "port=80x&state=s",
                            "port=&state=s", "port=4711", "port=4711&state="}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(Send("GET", "/cli?" + query).status, 400);
    EXPECT_EQ(Form("/cli/approve", query).status, 400);
  }
  EXPECT_TRUE(signin_.IssuedKeys().empty());
}

TEST_F(DevRoutes, RefreshGrantGivesTokensThatLiveTheirLifetime) {
  // An access lifetime of 0 makes renewed tokens dead at once, without waiting.
  Start({.access = std::chrono::seconds(0), .refresh = std::chrono::seconds(600)});
  json session = SignIn();
  const std::string refresh = session["refresh_token"];
  EXPECT_EQ(Profile(session["access_token"]), 200);

  // Without rotation, a renewal returns the same refresh token with a new access token. The
  // renewed token is dead at once, while the sign-in access token is still expected to answer 200.
  Answer renewed = Refresh(refresh);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  json tokens = json::parse(renewed.body);
  EXPECT_EQ(tokens["expires_in"], 0);
  EXPECT_EQ(tokens["refresh_token"], refresh);
  EXPECT_GT(tokens["refresh_token_expires_in"].get<int>(), 0);
  EXPECT_NE(tokens["access_token"], session["access_token"]);
  EXPECT_EQ(Profile(tokens["access_token"]), 401);
  EXPECT_EQ(Profile(session["access_token"]), 200);
  EXPECT_EQ(tokens_->Renewals(), 1);
}

TEST_F(DevRoutes, RotatingRefreshTokensAreSingleUse) {
  Start({.refresh = std::chrono::seconds(600), .rotate = true});
  json session = SignIn();
  const std::string first = session["refresh_token"];

  // With rotation, each renewal hands out a new refresh token. The counts at the end are two
  // renewals (first, then second) and two refusals (the reuse of each).
  Answer renewed = Refresh(first);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  const std::string second = json::parse(renewed.body)["refresh_token"];
  EXPECT_NE(second, first);
  // The used token is spent; its successor renews once in turn.
  Answer again = Refresh(first);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json::parse(again.body)["error"], "invalid_grant");
  EXPECT_EQ(Refresh(second).status, 200);
  EXPECT_EQ(Refresh(second).status, 400);
  EXPECT_EQ(tokens_->Renewals(), 2);
  EXPECT_EQ(tokens_->Refusals(), 2);
}

TEST_F(DevRoutes, RefreshGrantRefusals) {
  Start({});
  json session = SignIn();
  const std::string refresh = session["refresh_token"];

  // The refresh token is valid, so the grant type alone causes unsupported_grant_type.
  Answer wrong_grant = Refresh(refresh, "password");
  EXPECT_EQ(wrong_grant.status, 400);
  EXPECT_EQ(json::parse(wrong_grant.body)["error"], "unsupported_grant_type");

  Answer unknown = Refresh("vrt_unknown");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(json::parse(unknown.body)["error"], "invalid_grant");

  // After a revoke, the refresh token renews nothing.
  Answer revoked =
      Send("POST", "/cli-api/revoke", json{{"refresh_token", refresh}}.dump(), "application/json");
  EXPECT_EQ(revoked.status, 200);
  Answer after = Refresh(refresh);
  EXPECT_EQ(after.status, 400);
  EXPECT_EQ(json::parse(after.body)["error"], "invalid_grant");
  // An access token that was never issued is refused with 401.
  EXPECT_EQ(Profile("vat_unknown"), 401);
}

TEST(ReleaseDir, ReadsModulesAndCoreNewestLast) {
  testsupport::TempDir dir;
  // 1.10.0 is written before 1.9.0, but 1.9.0 must come first after sorting.
  testsupport::WriteTextFile(dir.file("modules/hello/1.10.0.tar.gz"), "t110");
  testsupport::WriteTextFile(dir.file("modules/hello/1.9.0.zip"), "z190");
  testsupport::WriteTextFile(dir.file("modules/hello/1.9.0.requires-core"), " 0.2.0\n");
  testsupport::WriteTextFile(dir.file("modules/hello/notes.txt"), "x");
  testsupport::WriteTextFile(dir.file("modules/Bad Name/1.0.0.zip"), "x");
  testsupport::WriteTextFile(dir.file("core/0.1.0.tar.gz"), "core");

  auto set = devservice::ReadReleaseDir(dir.path());
  ASSERT_TRUE(set) << set.error().message();
  ASSERT_EQ(set->modules.size(), 1u);
  const auto& hello = set->modules.at("hello");
  ASSERT_EQ(hello.size(), 2u);
  EXPECT_EQ(hello[0].version, "1.9.0");
  EXPECT_TRUE(hello[0].zip);
  EXPECT_EQ(hello[0].archive, "z190");
  EXPECT_EQ(hello[0].requiresCore, "0.2.0");
  EXPECT_EQ(hello[1].version, "1.10.0");
  EXPECT_FALSE(hello[1].zip);
  ASSERT_EQ(set->core.size(), 1u);
  EXPECT_EQ(set->core[0].version, "0.1.0");
  // The two skipped paths are notes.txt and the "Bad Name" directory; 1.9.0.requires-core is not
  // counted.
  EXPECT_EQ(set->skipped.size(), 2u);
}

TEST(ReleaseDir, RefusesEmptyOrAmbiguousDirectories) {
  testsupport::TempDir dir;
  // A missing path fails, and so does the existing but empty temporary directory.
  EXPECT_FALSE(devservice::ReadReleaseDir(dir.file("absent")));
  EXPECT_FALSE(devservice::ReadReleaseDir(dir.path()));
  testsupport::WriteTextFile(dir.file("modules/hello/1.0.0.zip"), "z");
  // A .zip and a .tar.gz for 1.0.0 are ambiguous and must fail with the version named in the
  // message.
  testsupport::WriteTextFile(dir.file("modules/hello/1.0.0.tar.gz"), "t");
  auto set = devservice::ReadReleaseDir(dir.path());
  ASSERT_FALSE(set);
  EXPECT_NE(set.error().message().find("two archives for version 1.0.0"), std::string::npos);
}

}  // namespace
