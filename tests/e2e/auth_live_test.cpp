// `auth login` in a terminal: the URL panel, the spinner while the browser signs in (keys,
// ctrl-c included, ignored), the final lines, and the terminal's mode put back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/binary_runner.h"
#include "support/local_service.h"
#include "support/pty_runner.h"
#include "support/signin_routes.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the real binary on a pseudo-terminal, so the interactive panel and spinner are drawn.
TEST(AuthLiveE2E, BrowserLoginShowsAPanelAndASpinnerAndIgnoresKeys) {
  VT_SKIP_ON_TARGET(testsupport::kLiveTerminalHostOnly);
  testsupport::LocalService service;
  testsupport::SigninRoutes signin(service);
  testsupport::TempDir home;

  testsupport::PtyOptions options;
  options.args = {"auth", "login"};
  // COLORTERM is set and NO_COLOR and VANTREL_PLAIN are unset, so the styled output checked below
  // is enabled.
  options.env = {{"HOME", home.path()},
                 {"XDG_CONFIG_HOME", home.file("config")},
                 {"VANTREL_WEB_URL", service.url()},
                 {"VANTREL_API_URL", service.url()},
                 {"BROWSER", testsupport::TestProgramsDir() + "/fake_browser"},
                 {"FAKE_BROWSER_DELAY_MS", "1500"},
                 {"COLORTERM", "truecolor"},
                 {"TZ", "UTC"}};
  // Clears inherited variables that could switch to plain output, supply a token that bypasses
  // login, or alter the fake browser's callback.
  options.unset = {"VANTREL_PLAIN",     "NO_COLOR",           "VANTREL_TOKEN",
                   "VANTREL_AUTH_FILE", "FAKE_BROWSER_STATE", "FAKE_BROWSER_FIRST"};
  // Each entry waits for the wait line and then types a key; the second is ctrl-c. Exit status 0
  // and two keys typed show that neither key stopped the login.
  options.keys = {{"Waiting for browser sign-in", "q", std::chrono::milliseconds(200)},
                  {"Waiting for browser sign-in", "\x03", std::chrono::milliseconds(200)}};
  testsupport::PtyResult r = testsupport::RunVantrelInPty(options);

  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.keys_typed, 2u);
  EXPECT_TRUE(r.mode_restored);
  // A rounded box corner, drawn as part of the URL panel.
  EXPECT_THAT(r.output, HasSubstr("╭"));
  EXPECT_THAT(r.output, HasSubstr("Sign in to Vantrel in your browser"));
  EXPECT_THAT(r.output, HasSubstr(service.url() + "/cli?port="));
  EXPECT_THAT(r.output, HasSubstr("\x1b["));  // styled
  EXPECT_THAT(r.output, HasSubstr("Waiting for browser sign-in"));
  EXPECT_THAT(r.output, HasSubstr("Logged in as "));
  EXPECT_THAT(r.output, HasSubstr("Ada Lovelace"));
  // No issued access token may reach the terminal.
  for (const auto& token : signin.AccessTokens()) EXPECT_THAT(r.output, Not(HasSubstr(token)));
}

}  // namespace
