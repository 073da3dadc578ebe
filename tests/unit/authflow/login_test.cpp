// The browser flow with the browser replaced: the test plays the web page that sends the
// browser back to the loopback callback.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "authflow/authflow.h"
#include "authflow/internal.h"
#include "support/local_service.h"
#include "support/scoped_env.h"
#include "support/signin_routes.h"

namespace authflow {
namespace {

// Connects to 127.0.0.1:port; -1 when nobody listens.
int Connect(int port) {
  // The socket result is not checked. A failed connect closes the descriptor and returns -1, which
  // the tests use to prove that nothing listens on the port.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// GET `target` from the loopback server; the status line and headers of the answer.
std::string Get(int port, const std::string& target) {
  int fd = Connect(port);
  if (fd < 0) return "";
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  (void)sent;
  std::string answer;
  char buf[4096];
  // Reads until the server closes, then keeps only the status line and headers before the blank
  // line.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  ::close(fd);
  return answer.substr(0, answer.find("\r\n\r\n"));
}

struct SignInURL {
  int port = 0;
  std::string state;
};

SignInURL Parse(const std::string& url, const std::string& base) {
  std::smatch m;
  // The URL must be exactly the base, then "/cli?port=N&state=S", with S made of 43 URL-safe
  // base64 characters. On no match, the port is 0 and the state is empty.
  const std::regex re("^" + base + R"(/cli\?port=(\d+)&state=([A-Za-z0-9_-]{43})$)");
  if (!std::regex_match(url, m, re)) return {};
  return {std::stoi(m[1]), m[2]};
}

// Records the URL and runs each wait with the context it is given.
class RecordingStatus : public Status {
 public:
  std::function<void(const std::string&)> on_show;
  std::vector<std::string> urls;
  std::vector<std::string> messages;
  void ShowURL(const std::string& url) override {
    urls.push_back(url);
    if (on_show) on_show(url);
  }
  // Calls fn directly with the context it is given, so no waiting indicator runs, and keeps the
  // message for checks.
  util::Status Wait(const util::Context& ctx, std::string_view message,
                    const WaitFunc& fn) override {
    messages.emplace_back(message);
    return fn(ctx);
  }
};

class LoginTest : public ::testing::Test {
 protected:
  LoginTest() : signin_(service_) {
    // The web URL gets a trailing "//", so the shown URL only parses if Login trims it.
    // openBrowser is a replaceable global, saved here and restored by the destructor.
    env_.Set("VANTREL_WEB_URL", service_.url() + "//").Set("VANTREL_API_URL", service_.url());
    saved_ = openBrowser;
  }
  ~LoginTest() override { openBrowser = saved_; }

  // A browser that does what the sign-in page asks: the callback with `query`, built from
  // the state it was sent with, on the loopback port.
  void BrowserSends(std::function<std::vector<std::string>(const SignInURL&)> targets) {
    // The fake browser runs inside Login's call to openBrowser and blocks on each Get. The
    // callback server must therefore already be answering before openBrowser returns. The port is
    // kept so tests can check afterwards that it is closed.
    openBrowser = [this, targets](const std::string& url) -> util::Status {
      SignInURL shown = Parse(url, service_.url());
      last_port_ = shown.port;
      for (const std::string& target : targets(shown)) answers_.push_back(Get(shown.port, target));
      return {};
    };
  }

  util::Context ctx_ = util::Context::Background();
  testsupport::LocalService service_;
  testsupport::SigninRoutes signin_;
  testsupport::ScopedEnv env_;
  std::function<util::Status(const std::string&)> saved_;
  std::vector<std::string> answers_;
  int last_port_ = 0;
};

TEST_F(LoginTest, SignsInThroughTheCallbackAndRedirectsToTheSuccessPage) {
  const std::string key = signin_.IssueKey();
  BrowserSends([&](const SignInURL& u) {
    // The favicon request gets a 404 and does not end the flow. The real callback follows it.
    return std::vector<std::string>{"/favicon.ico", "/callback?state=" + u.state + "&key=" + key};
  });
  RecordingStatus status;
  auto session = Login(ctx_, &status);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->AccessToken, signin_.AccessTokens().at(0));
  EXPECT_EQ(session->Profile.Email, "ada@example.com");

  ASSERT_EQ(status.urls.size(), 1u);
  EXPECT_NE(Parse(status.urls[0], service_.url()).port, 0) << status.urls[0];
  // The URL is shown once and there is exactly one wait, with this message.
  EXPECT_EQ(status.messages, std::vector<std::string>{"Waiting for browser sign-in"});
  ASSERT_EQ(answers_.size(), 2u);
  EXPECT_THAT(answers_[0], ::testing::StartsWith("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_THAT(answers_[1], ::testing::StartsWith("HTTP/1.1 302 Found\r\n"));
  EXPECT_THAT(answers_[1],
              ::testing::HasSubstr("\r\nLocation: " + service_.url() + "/cli/success"));
  // Once Login has returned, nobody listens on its port any more.
  EXPECT_EQ(Connect(last_port_), -1);
}

TEST_F(LoginTest, OnlyTheFirstCallbackDecides) {
  const std::string key = signin_.IssueKey();
  BrowserSends([&](const SignInURL& u) {
    // The first callback drops the first character of the state, so it is a mismatch and decides
    // the result. No exchange is attempted, yet the later good callback is still answered with a
    // redirect.
    return std::vector<std::string>{"/callback?state=" + u.state.substr(1) + "&key=" + key,
                                    "/callback?state=" + u.state + "&key=" + key};
  });
  auto session = Login(ctx_, nullptr);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message(), "vantrel: callback state mismatch (possible hijack)");
  EXPECT_TRUE(service_.requests("POST", "/cli-api/exchange").empty());
  ASSERT_EQ(answers_.size(), 2u);
  EXPECT_THAT(answers_[0], ::testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_THAT(answers_[1], ::testing::StartsWith("HTTP/1.1 302 Found\r\n"));
}

TEST_F(LoginTest, TheShownURLServesWhenTheBrowserCannotBeStarted) {
  openBrowser = [](const std::string&) -> util::Status {
    return util::Fail("start xdg-open: no such file or directory");
  };
  const std::string key = signin_.IssueKey();
  RecordingStatus status;
  // The user opens the URL by hand.
  status.on_show = [&](const std::string& url) {
    SignInURL u = Parse(url, service_.url());
    // Runs on a detached thread so that ShowURL returns without waiting for the answer. Login then
    // serves the request although opening the browser failed.
    std::thread([u, key] { Get(u.port, "/callback?key=" + key + "&state=" + u.state); }).detach();
  };
  auto session = Login(ctx_, &status);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->AccessToken, signin_.AccessTokens().at(0));
}

TEST_F(LoginTest, EndsWhenTheContextEnds) {
  // The browser sends nothing and the context is already cancelled. Login must still fail with its
  // timeout message and close its port.
  BrowserSends([](const SignInURL&) { return std::vector<std::string>{}; });
  auto ctx = util::Context::Background().WithCancel();
  ctx.Cancel();
  auto session = Login(ctx, nullptr);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message(), "vantrel: login timed out or was cancelled");
  EXPECT_EQ(Connect(last_port_), -1);
}

TEST_F(LoginTest, TheExchangeErrorIsReturnedUnchanged) {
  BrowserSends([](const SignInURL& u) {
    return std::vector<std::string>{"/callback?state=" + u.state + "&key=vtk_unknown"};
  });
  auto session = Login(ctx_, nullptr);
  ASSERT_FALSE(session);
  // The sign-in routes refuse this unknown key with 401, and Login passes the exchange error
  // through unwrapped.
  EXPECT_EQ(session.error().message(),
            "vantrel: key exchange failed (401 Unauthorized): invalid or expired key");
}

TEST(NonceTest, IsFreshBase64URLOf32Bytes) {
  auto a = newNonce();
  auto b = newNonce();
  ASSERT_TRUE(a && b);
  // 32 bytes are 256 bits, which need 43 base64 characters without padding (256 / 6 rounds up to
  // 43). Two calls must differ.
  EXPECT_THAT(*a, ::testing::MatchesRegex("[A-Za-z0-9_-]{43}"));
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace authflow
