// The auth commands end to end: the built vantrel signs in against the local service with a
// key, a pasted key and a (fake) browser through its loopback callback, shows the session and
// signs out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/e2e_home.h"
#include "support/local_service.h"
#include "support/signin_routes.h"
#include "support/target.h"
#include "support/temp_dir.h"
#include "util/time.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using testsupport::RunResult;

// The full success line; a missing profile yields empty name and email instead.
const std::string kLoggedIn = "✓ Logged in as Ada Lovelace <ada@example.com>\n";
const std::string kHijack = "✗ callback state mismatch (possible hijack)\n";

class AuthE2E : public ::testing::Test {
 protected:
  // signin_ registers its routes on service_, which is declared before it and so is constructed
  // first.
  AuthE2E() : signin_(service_) {}

  // Runs vantrel with a fresh home, the local service as web front end and identity API, and
  // the fake browser as BROWSER.
  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                std::string input = "") {
    // try_emplace keeps any value the test passed, so these are defaults only. The trailing "/" on
    // the web URL is also checked by the URL regex in the browser test, which rejects "//cli".
    for (auto [name, value] : std::map<std::string, std::string>{
             {"VANTREL_WEB_URL", service_.url() + "/"},
             {"VANTREL_API_URL", service_.url()},
             {"BROWSER", testsupport::TestProgramsDir() + "/fake_browser"},
             {"FAKE_BROWSER_LOG", home_.file("browser.log")},
             {"TZ", "UTC"}}) {
      env.try_emplace(name, value);
    }
    testsupport::RunOptions options = home_.Options(std::move(args), env);
    // Unsets these unless the test sets them, so values from the outer environment cannot steer
    // the fake browser.
    for (const char* name : {"FAKE_BROWSER_STATE", "FAKE_BROWSER_FIRST"}) {
      if (!env.contains(name)) options.unset.push_back(name);
    }
    options.stdin_data = std::move(input);
    options.timeout = std::chrono::seconds(60);
    RunResult result = testsupport::RunVantrel(options);
    // Runs after every invocation, so each test also checks that no token was printed.
    ExpectNoSecrets(result);
    return result;
  }

  std::string AuthPath() const { return home_.authFile(); }
  bool SignedIn() const { return std::filesystem::exists(AuthPath()); }
  nlohmann::json Session() const {
    return nlohmann::json::parse(testsupport::ReadTextFile(AuthPath()));
  }

  // No token handed out by the service, and no key from the browser flow, is ever printed.
  void ExpectNoSecrets(const RunResult& r) const {
    // Collects every token the service has issued so far, access and refresh alike.
    std::vector<std::string> secrets = signin_.AccessTokens();
    for (const auto& t : signin_.RefreshTokens()) secrets.push_back(t);
    for (const auto& s : secrets) {
      EXPECT_THAT(r.out, Not(HasSubstr(s)));
      EXPECT_THAT(r.err, Not(HasSubstr(s)));
    }
  }

  // Writes a session whose tokens expire the given times from now.
  void WriteSession(std::chrono::seconds access_left, std::chrono::seconds refresh_left,
                    std::string scope = "", std::string name = "Ada Lovelace",
                    std::string refresh_token = "vrt_stored") {
    const util::Time now = util::Time::NowUTC();
    auto stamp = [&](std::chrono::seconds left) {
      // A zero duration writes the zero time; the status test expects "unknown" for it. The Result
      // is dereferenced without a check, which relies on now plus a few hours having a four-digit
      // year.
      return left.count() == 0 ? "0001-01-01T00:00:00Z" : *util::FormatRFC3339Nano(now.Add(left));
    };
    home_.WriteSession({.access = "vat_stored",
                        .refresh = refresh_token,
                        .accessExpiresAt = stamp(access_left),
                        .refreshExpiresAt = stamp(refresh_left),
                        .scope = scope,
                        .email = "ada@example.com",
                        .name = name});
  }

  testsupport::LocalService service_;
  testsupport::SigninRoutes signin_;
  testsupport::E2EHome home_;
};

// ---- login with a key ----

TEST_F(AuthE2E, LoginWithKeyExchangesItAndSavesAPrivateSession) {
  const std::string key = signin_.IssueKey();
  RunResult r = Run({"auth", "login", "--key", key});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kLoggedIn);
  EXPECT_EQ(r.err, "");
  // With --key the sign-in page is never loaded.
  EXPECT_TRUE(service_.requests("GET", "/cli").empty());  // no browser in manual mode

  auto exchanges = service_.requests("POST", "/cli-api/exchange");
  ASSERT_EQ(exchanges.size(), 1u);
  // The exchange body must be exactly this JSON, with no extra fields or spaces.
  EXPECT_EQ(exchanges[0].body, R"({"key":")" + key + R"("})");
  EXPECT_EQ(exchanges[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(exchanges[0].Header("Accept"), "application/json");
  auto profiles = service_.requests("GET", "/id/user/profile/info");
  ASSERT_EQ(profiles.size(), 1u);
  // The profile is fetched with the first access token from the exchange.
  EXPECT_EQ(profiles[0].Header("Authorization"), "Bearer " + signin_.AccessTokens().at(0));
  EXPECT_EQ(profiles[0].Header("Accept-Language"), "en");

  if (!testsupport::OnWindowsTarget()) {  // POSIX file modes; Windows has none to show
    struct stat st {};
    ASSERT_EQ(::stat(AuthPath().c_str(), &st), 0);
    // Masks to the permission bits: only the owner may read and write the session file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  nlohmann::json session = Session();
  EXPECT_EQ(session["access_token"], signin_.AccessTokens().at(0));
  EXPECT_EQ(session["refresh_token"], signin_.RefreshTokens().at(0));
  EXPECT_EQ(session["token_type"], "Bearer");
  EXPECT_EQ(session["profile"]["name"], "Ada Lovelace");
  EXPECT_EQ(session["profile"]["email"], "ada@example.com");
  EXPECT_EQ(session["profile"]["id"], "usr_42");
}

TEST_F(AuthE2E, LoginWithoutProfileStillSucceeds) {
  // The profile lookup is refused; login still succeeds and stores an empty name.
  service_.reply("GET", "/id/user/profile/info", 401, R"({"success":false})");
  RunResult r = Run({"auth", "login", "--key", signin_.IssueKey()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Logged in as  <>\n");
  EXPECT_EQ(Session()["profile"]["name"], "");
}

TEST_F(AuthE2E, RefusedKeysLeaveThePreviousSessionAlone) {
  WriteSession(std::chrono::hours(1), std::chrono::hours(24));
  const std::string before = testsupport::ReadTextFile(AuthPath());
  struct Case {
    std::string key;
    std::string err;
    size_t exchanges;
  };
  // The first two keys fail the prefix check before any request is made. The third passes that
  // check and is refused by the service, so only it shows one exchange.
  const Case cases[] = {
      {"VTK_abc", "✗ expected a key starting with vtk_\n", 0},
      {"vt_", "✗ expected a key starting with vtk_\n", 0},
      {"vtk_not-issued", "✗ key exchange failed (401 Unauthorized): invalid or expired key\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Clears the log so each case counts only its own exchange requests.
    service_.clear_requests();
    RunResult r = Run({"auth", "login", "--key", c.key});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(service_.requests("POST", "/cli-api/exchange").size(), c.exchanges);
    // The stored session must stay unchanged, byte for byte.
    EXPECT_EQ(testsupport::ReadTextFile(AuthPath()), before);
  }
}

// ---- login with a pasted key ----

TEST_F(AuthE2E, ManualLoginReadsThePastedKey) {
  const std::string key = signin_.IssueKey();
  // Blanks and tabs around the pasted key are trimmed before the exchange.
  RunResult r = Run({"auth", "login", "--manual"}, {}, " \t" + key + "  \n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The prompt has no newline, so the result line follows it on stdout.
  EXPECT_EQ(r.out, "Paste the key shown in your browser: " + kLoggedIn);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(SignedIn());
  EXPECT_TRUE(service_.requests("GET", "/cli").empty());
}

TEST_F(AuthE2E, ManualLoginReportsWhyTheKeyCouldNotBeRead) {
  struct Case {
    std::string input;
    std::string cause;
  };
  // An empty line, two words on one line, and input that ends before any key.
  const Case cases[] = {
      {"\n", "unexpected newline"},
      {"vtk_one vtk_two\n", "expected newline"},
      {"", "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    RunResult r = Run({"auth", "login", "--manual"}, {}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Paste the key shown in your browser: ");
    EXPECT_EQ(r.err, "✗ reading key: " + c.cause + "\n");
    EXPECT_FALSE(SignedIn());
  }
  // None of the cases reaches the exchange.
  EXPECT_TRUE(service_.requests("POST", "/cli-api/exchange").empty());
}

// ---- login through the browser ----

TEST_F(AuthE2E, BrowserLoginCompletesThroughTheLoopbackCallback) {
  // The fake browser gets "/favicon.ico" as FAKE_BROWSER_FIRST, and the login must still complete.
  RunResult r = Run({"auth", "login"}, {{"FAKE_BROWSER_FIRST", "/favicon.ico"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kLoggedIn);

  // The panel with the URL, then the plain wait lines, on standard error.
  std::smatch m;
  // Captures the web origin, the loopback port and the state token.
  const std::regex url_re("(http://127\\.0\\.0\\.1:\\d+)/cli\\?port=(\\d+)&state=([A-Za-z0-9_-]+)");
  ASSERT_TRUE(std::regex_search(r.err, m, url_re)) << r.err;
  EXPECT_EQ(m[1], service_.url());
  // 43 URL-safe characters is the unpadded length of 32 bytes: (32*4+2)/3 = 43.
  EXPECT_EQ(m[3].length(), 43);
  EXPECT_THAT(r.err, HasSubstr("Sign in to Vantrel in your browser"));
  EXPECT_THAT(r.err, HasSubstr("Waiting for browser sign-in"));

  auto pages = service_.requests("GET", "/cli");
  ASSERT_EQ(pages.size(), 1u);
  // The page was loaded with the same state and port that were printed.
  EXPECT_EQ(pages[0].Query("state"), m[3].str());
  EXPECT_EQ(pages[0].Query("port"), m[2].str());
  // The key the page handed to the callback is the one that was exchanged.
  auto exchanges = service_.requests("POST", "/cli-api/exchange");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].body, R"({"key":")" + signin_.IssuedKeys().at(0) + R"("})");
  EXPECT_EQ(Session()["access_token"], signin_.AccessTokens().at(0));
  // The key passed through the callback is never shown.
  EXPECT_THAT(r.err, Not(HasSubstr(signin_.IssuedKeys().at(0))));
}

TEST_F(AuthE2E, ACallbackWithoutTheExactStateIsAHijackAndNoKeyIsExchanged) {
  // Each tampering mode must be refused before any exchange, leaving no session behind.
  for (const char* tamper : {"drop", "short", "wrong", "empty"}) {
    SCOPED_TRACE(tamper);
    service_.clear_requests();
    RunResult r = Run({"auth", "login"}, {{"FAKE_BROWSER_STATE", tamper}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(kHijack));
    EXPECT_EQ(service_.requests("GET", "/cli").size(), 1u);
    EXPECT_TRUE(service_.requests("POST", "/cli-api/exchange").empty());
    EXPECT_FALSE(SignedIn());
  }
  // The fake browser's log shows that the callback answered with 400.
  EXPECT_THAT(testsupport::ReadTextFile(home_.file("browser.log")), HasSubstr("-> 400"));
}

TEST_F(AuthE2E, ACallbackWithoutKeyEndsTheFlow) {
  // Replaces the sign-in page with a redirect to the loopback callback that carries the correct
  // state but no key.
  service_.handle("GET", "/cli", [](const testsupport::RecordedRequest& req) {
    return testsupport::Reply{302,
                              "",
                              "text/plain",
                              {{"Location", "http://127.0.0.1:" + req.Query("port") +
                                                "/callback?state=" + req.Query("state")}}};
  });
  RunResult r = Run({"auth", "login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ callback missing key\n"));
  EXPECT_TRUE(service_.requests("POST", "/cli-api/exchange").empty());
}

TEST_F(AuthE2E, ARealBrowserSignsIn) {
  // Headless Chromium as the user's browser: it loads the sign-in page and follows the
  // redirects to the loopback callback and on to the success page by itself.
  bool found = false;
  // Looks for Chromium in these directories; setting VANTREL_CHROMIUM skips the search.
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/snap/bin"}) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      found = found || std::filesystem::exists(std::string(dir) + "/" + name);
    }
  }
  if (!found && !std::getenv("VANTREL_CHROMIUM")) GTEST_SKIP() << "no chromium installed";

  RunResult r =
      Run({"auth", "login"}, {{"BROWSER", testsupport::TestProgramsDir() + "/headless_chromium"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kLoggedIn);
  EXPECT_EQ(service_.requests("GET", "/cli").size(), 1u);
  EXPECT_EQ(Session()["access_token"], signin_.AccessTokens().at(0));
}

// ---- status ----

TEST_F(AuthE2E, StatusShowsTheSessionAndWarnsBeforeItRunsOut) {
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  const std::string warning =
      "  ! Session expires soon; run a `vantrel` command or re-login to refresh.\n";
  struct Case {
    seconds access, refresh;
    std::string access_text, refresh_text;
    bool warns;
  };
  // Times are written a moment before the run, so each lies well inside its rounding step.
  const Case cases[] = {
      {seconds(110), hours(2) + minutes(1), "valid for 2m0s", "valid for 2h1m0s", false},
      {seconds(20), hours(1) + minutes(59), "valid for 0s", "valid for 1h59m0s", true},
      {seconds(-5), seconds(0), "expired", "unknown", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh_text);
    WriteSession(c.access, c.refresh);
    RunResult r = Run({"auth", "status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    // Collects only newline-terminated lines, so a trailing partial line would be ignored.
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(r.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), c.warns ? 4u : 3u) << r.out;
    EXPECT_EQ(lines[0], "Logged in as Ada Lovelace <ada@example.com>");
    // StartsWith, because the rest of the line carries the clock time of the expiry.
    EXPECT_THAT(lines[1], ::testing::StartsWith("  Access token   " + c.access_text));
    EXPECT_THAT(lines[2], ::testing::StartsWith("  Refresh token  " + c.refresh_text));
    if (c.warns) {
      EXPECT_EQ(lines[3] + "\n", warning);
    }
  }
  // The local time in minutes, here in UTC.
  WriteSession(std::chrono::hours(1), std::chrono::hours(24), "modules:read");
  RunResult r = Run({"auth", "status"});
  EXPECT_THAT(r.out, testing::ContainsRegex("  Access token   valid for 1h0m0s \\(until "
                                            "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\\)\n"));
  EXPECT_THAT(r.out, HasSubstr("  Scope          modules:read\n"));
  // The server is never asked.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AuthE2E, StatusWithoutSessionOrWithPersonalToken) {
  RunResult none = Run({"auth", "status"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "Not logged in. Run `vantrel auth login`.\n");

  // An empty name is shown as "(unknown)".
  WriteSession(std::chrono::hours(1), std::chrono::hours(24), "", "");
  RunResult unnamed = Run({"auth", "status"});
  EXPECT_THAT(unnamed.out, ::testing::StartsWith("Logged in as (unknown) <ada@example.com>\n"));

  // The session written above is still on disk, yet the token from the environment takes priority
  // and is the only line shown.
  RunResult pat = Run({"auth", "status"}, {{"VANTREL_TOKEN", "vpat_secret"}});
  EXPECT_EQ(pat.status, 0);
  EXPECT_EQ(pat.out,
            "PAT from env (VANTREL_TOKEN is set; takes priority over the interactive session)\n");
}

// ---- logout ----

TEST_F(AuthE2E, LogoutRevokesTheRefreshTokenAndRemovesTheSession) {
  ASSERT_EQ(Run({"auth", "login", "--key", signin_.IssueKey()}).status, 0);
  const std::string refresh = signin_.RefreshTokens().at(0);

  RunResult r = Run({"auth", "logout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Logged out.\n");
  EXPECT_EQ(r.err, "");
  auto revokes = service_.requests("POST", "/cli-api/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  // Revokes the refresh token that the login stored.
  EXPECT_EQ(revokes[0].body, R"({"refresh_token":")" + refresh + R"("})");
  EXPECT_EQ(revokes[0].Header("Content-Type"), "application/json");
  // Unlike the exchange, the revoke request sends no Accept header.
  EXPECT_EQ(revokes[0].Header("Accept"), "");
  EXPECT_FALSE(SignedIn());

  RunResult again = Run({"auth", "logout"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Not logged in.\n");
  // The second logout finds no session and sends no new revoke, so the count stays at one.
  EXPECT_EQ(service_.requests("POST", "/cli-api/revoke").size(), 1u);
}

TEST_F(AuthE2E, LogoutGoesOnWhenRevokeFailsOrIsNotNeeded) {
  // A refused revoke and a server error both still remove the session silently and exit 0.
  for (int status : {401, 500}) {
    service_.reply("POST", "/cli-api/revoke", status, "{}");
    WriteSession(std::chrono::hours(1), std::chrono::hours(24));
    RunResult r = Run({"auth", "logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "✓ Logged out.\n");
  }

  // Nobody listens on the revoke address.
  WriteSession(std::chrono::hours(1), std::chrono::hours(24));
  // Port 1 on loopback has no listener. The failure is reported on stderr, but logout still
  // succeeds.
  RunResult unreachable = Run({"auth", "logout"}, {{"VANTREL_WEB_URL", "http://127.0.0.1:1"}});
  EXPECT_EQ(unreachable.status, 0);
  EXPECT_THAT(unreachable.err,
              MatchesRegex("revoke request failed \\(removing local session anyway\\): "
                           "Post \"http://127\\.0\\.0\\.1:1/cli-api/revoke\": .+\n"));
  EXPECT_EQ(unreachable.out, "✓ Logged out.\n");
  EXPECT_FALSE(SignedIn());

  // No refresh token: nothing to revoke.
  service_.clear_requests();
  // An empty refresh token means no revoke request is sent, and the file is still removed.
  WriteSession(std::chrono::hours(1), std::chrono::hours(24), "", "Ada Lovelace", "");
  RunResult empty = Run({"auth", "logout"});
  EXPECT_EQ(empty.out, "✓ Logged out.\n");
  EXPECT_TRUE(service_.requests("POST", "/cli-api/revoke").empty());
  EXPECT_FALSE(SignedIn());
}

}  // namespace
