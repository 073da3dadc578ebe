// The sign-in callback server of `vantrel auth login` under attack while it waits for the
// browser: a port scan, random bytes, half requests, oversized heads and slow clients that
// hold their connections open. None of it may end or disturb the wait, and the real callback
// that follows completes the sign-in.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_runner.h"
#include "support/local_service.h"
#include "support/signin_routes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// A client socket connected to 127.0.0.1:port; closed by the destructor.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(Client&& o) noexcept : fd_(std::exchange(o.fd_, -1)), connected_(o.connected_) {}
  Client(const Client&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Everything the server sends until it closes (or 15 seconds pass).
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 15000) <= 0) break;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class HostileCallbackE2E : public ::testing::Test {
 protected:
  HostileCallbackE2E() : signin_(service_) {
    // The browser only notes the sign-in URL; the test plays the user later.
    testsupport::WriteTextFile(home_.file("browser"), "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" +
                                                          home_.file("url.txt") + "'\n");
    fs::permissions(home_.file("browser"), fs::perms::owner_all);
  }

  // Waits for the URL that vantrel handed to the browser.
  std::string WaitForSigninURL() const {
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(home_.file("url.txt"))) {
        std::string text = testsupport::ReadTextFile(home_.file("url.txt"));
        if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // Runs `vantrel auth login` on a thread of its own, its result into `login`.
  std::thread StartLogin(testsupport::RunResult& login) const {
    return std::thread([this, &login] {
      testsupport::RunOptions options;
      options.args = {"auth", "login"};
      options.env = {{"HOME", home_.path()},
                     {"XDG_CONFIG_HOME", home_.file("config")},
                     {"VANTREL_WEB_URL", service_.url()},
                     {"VANTREL_API_URL", service_.url()},
                     {"BROWSER", home_.file("browser")}};
      options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN", "VANTREL_AUTH_FILE"};
      options.timeout = std::chrono::seconds(90);
      login = testsupport::RunVantrel(options);
    });
  }

  // The port of the callback server, from the URL handed to the browser; 0 when none came.
  int CallbackPort(const std::string& url) const {
    std::smatch m;
    return std::regex_search(url, m, std::regex(R"(port=(\d+))")) ? std::stoi(m[1]) : 0;
  }

  testsupport::LocalService service_;
  testsupport::SigninRoutes signin_;
  testsupport::TempDir home_;
};

TEST_F(HostileCallbackE2E, GarbageWhileWaitingThenTheRealCallbackSignsIn) {
  if (std::getenv("VANTREL_RUNNER") != nullptr)
    GTEST_SKIP() << "the browser program is a host script";
  testsupport::RunResult login;
  std::thread vantrel = StartLogin(login);

  const std::string url = WaitForSigninURL();
  const int port = CallbackPort(url);
  ASSERT_NE(port, 0) << url;

  // A port scan: connections opened and closed at once, many times over.
  for (int i = 0; i < 300; ++i) Client scan(port);

  // Slow clients that send a little of a request and then hold on, through everything below.
  std::vector<Client> slow;
  for (int i = 0; i < 20; ++i) {
    slow.emplace_back(port);
    slow.back().Send("GET /callback?state=");
  }

  std::mt19937 rng(7);
  struct Probe {
    std::string name;
    std::string bytes;
    std::string wantStatus;  // the start of the answer; "" when any answer (or none) will do
  };
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string bigHead = "GET /callback HTTP/1.1\r\nX-Fill: ";
  bigHead.resize(16384, 'a');  // exactly the server's limit, so it reads all before answering
  std::vector<Probe> probes = {
      {"random bytes", noise, "HTTP/1.1 400 "},
      {"a TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
       "HTTP/1.1 400 "},
      {"head of 16 KiB without an end", bigHead, "HTTP/1.1 431 "},
      {"unknown protocol version", "GET /callback?key=vtk_x HTTP/9.9\r\n\r\n", "HTTP/1.1 400 "},
      {"no target", "GET\r\n\r\n", "HTTP/1.1 400 "},
      {"another path", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 "},
      {"half a request, then gone", "GET /callback?state=abc&ke", ""},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    Client c(port);
    ASSERT_TRUE(c.connected());
    c.Send(p.bytes);
    if (p.wantStatus.empty()) continue;
    EXPECT_THAT(c.ReadAll(), StartsWith(p.wantStatus));
  }

  // The user finishes signing in: the sign-in page sends the browser to the callback.
  testsupport::RunOptions browser;
  browser.args = {url};
  browser.env = {{"FAKE_BROWSER_LOG", home_.file("browser.log")}};
  testsupport::RunResult visit =
      testsupport::RunProgram(testsupport::TestProgramsDir() + "/fake_browser", browser);
  EXPECT_EQ(visit.status, 0) << testsupport::ReadTextFile(home_.file("browser.log"));

  vantrel.join();
  EXPECT_FALSE(login.timed_out);
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(login.out, "✓ Logged in as Ada Lovelace <ada@example.com>\n");
  EXPECT_TRUE(fs::exists(home_.file("config/vantrel/auth.json")));
  // The slow clients never got an answer; once vantrel has ended, their connections are gone.
  for (Client& c : slow) EXPECT_EQ(c.ReadAll(), "");
}

// The first request on /callback decides the flow: a local process that guesses the port ends
// the wait with one request that carries a wrong state. It cannot sign the user in (no key is
// exchanged, nothing is saved); the user has to start the sign-in again.
TEST_F(HostileCallbackE2E, OneRequestWithAWrongStateEndsTheWait) {
  if (std::getenv("VANTREL_RUNNER") != nullptr)
    GTEST_SKIP() << "the browser program is a host script";
  testsupport::RunResult login;
  std::thread vantrel = StartLogin(login);
  const int port = CallbackPort(WaitForSigninURL());
  EXPECT_NE(port, 0);
  if (port != 0) {
    Client c(port);
    c.Send("GET /callback?state=guessed&key=vtk_planted HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_THAT(c.ReadAll(), StartsWith("HTTP/1.1 400 "));
  }

  vantrel.join();
  EXPECT_FALSE(login.timed_out);
  EXPECT_EQ(login.status, 1);
  EXPECT_THAT(login.err, ::testing::HasSubstr("✗ callback state mismatch (possible hijack)\n"));
  EXPECT_TRUE(service_.requests("POST", "/cli-api/exchange").empty());
  EXPECT_FALSE(fs::exists(home_.file("config/vantrel/auth.json")));
}

}  // namespace
