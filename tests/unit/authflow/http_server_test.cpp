// The loopback server over real sockets: answers, limits, and that no client can hold it up.
#include "authflow/http_server.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/loopback.h"

namespace authflow {
namespace {

// A raw client connection, for requests no well-behaved client would send.
class RawClient {
 public:
  RawClient(const char* address, uint16_t port) {
    // Connects with a blocking call and only records whether it worked. The result of inet_pton is
    // not checked.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& data) {
    // MSG_NOSIGNAL turns a send on a connection the server has already closed into an error return
    // instead of SIGPIPE. The count is ignored because the server may answer and close early.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    (void)n;
  }
  // Everything until the server closes the connection.
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Both an orderly close (0) and an error (-1) end the read.
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto listener = platform::LoopbackListener::Listen();
    ASSERT_TRUE(listener) << listener.error().message();
    listener_ = std::move(*listener);
    // The handler echoes the method, the path and the raw query, so each test sees exactly what
    // the parser produced. A null follow-up means nothing runs after the answer.
    server_ = std::make_unique<httpServer>(listener_, [](const httpRequest& req) {
      return httpReply{
          {200, {{"Content-Type", "text/plain"}}, req.method + " " + req.path + "?" + req.rawQuery},
          nullptr};
    });
  }
  void TearDown() override {
    // The server is stopped before its listener is closed.
    if (server_) server_->Stop();
    listener_.Close();
  }

  platform::LoopbackListener listener_;
  std::unique_ptr<httpServer> server_;
};

TEST_F(HttpServerTest, AnswersOneRequestAndClosesTheConnection) {
  RawClient client("127.0.0.1", listener_.port());
  client.Send("GET /callback?state=a%20b&key=c HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Content-Length 31 is the length of "GET /callback?state=a%20b&key=c": 4 + 9 + 1 + 11 + 1 + 5.
  // The query stays undecoded. The server closes the connection after one answer, which is what
  // lets ReadAll return.
  EXPECT_EQ(client.ReadAll(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 31\r\n"
            "Connection: close\r\n\r\nGET /callback?state=a%20b&key=c");
}

TEST_F(HttpServerTest, ListensOnTheLoopbackAddressOnly) {
  // 127.0.0.2 also reaches this machine; a listener bound to every address would accept it.
  RawClient other("127.0.0.2", listener_.port());
  EXPECT_FALSE(other.connected());
  RawClient loopback("127.0.0.1", listener_.port());
  EXPECT_TRUE(loopback.connected());
}

TEST_F(HttpServerTest, SilentAndHalfFinishedClientsDoNotHoldUpOthers) {
  RawClient silent("127.0.0.1", listener_.port());
  RawClient partial("127.0.0.1", listener_.port());
  // This head lacks its final blank line, so it never completes. The third client must still be
  // answered while both idle connections stay open.
  partial.Send("GET /callback?state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  ASSERT_TRUE(silent.connected() && partial.connected());

  RawClient client("127.0.0.1", listener_.port());
  client.Send("GET /x HTTP/1.0\r\n\r\n");
  // An HTTP/1.0 request is accepted. An empty query still leaves the "?" in the echo.
  EXPECT_THAT(client.ReadAll(), ::testing::EndsWith("\r\n\r\nGET /x?"));
  // Stop() must not wait for the two idle connections.
  server_->Stop();
  // The silent connection is closed without receiving a single byte.
  EXPECT_EQ(silent.ReadAll(), "");
}

TEST_F(HttpServerTest, RefusesOversizedAndMalformedRequests) {
  struct Case {
    std::string request;
    std::string status_line;
  };
  // A request line longer than kMaxRequestHead gets 431. So does a head that never ends but passes
  // the limit, so the server does not wait forever. Non-text bytes, a malformed line, version 2.0
  // and a target without a leading slash each get 400.
  const Case cases[] = {
      {"GET /" + std::string(kMaxRequestHead, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'b'),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {std::string("\x16\x03\x01\x02\x00", 5), "HTTP/1.1 400 Bad Request"},
      {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /callback HTTP/2.0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET callback HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    RawClient raw("127.0.0.1", listener_.port());
    raw.Send(c.request);
    std::string answer = raw.ReadAll();
    // Only the status line, up to the first CRLF, is compared.
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line);
  }
}

TEST(ParseRequestHeadTest, ReadsPathAndQueryOfBothTargetForms) {
  // The path is percent-decoded, while rawQuery is kept exactly as sent.
  auto origin = parseRequestHead("GET /call%62ack?state=s&key=k HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->method, "GET");
  EXPECT_EQ(origin->path, "/callback");
  EXPECT_EQ(origin->rawQuery, "state=s&key=k");

  // In the absolute form, the scheme and authority are dropped. Bare LF line endings are accepted.
  auto absolute = parseRequestHead("POST http://127.0.0.1:5/callback?key=k HTTP/1.0\n\n");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->method, "POST");
  EXPECT_EQ(absolute->path, "/callback");
  EXPECT_EQ(absolute->rawQuery, "key=k");

  // An invalid percent escape, or an empty target between the two spaces, makes the parse fail.
  EXPECT_FALSE(parseRequestHead("GET /%zz HTTP/1.1\r\n\r\n"));
  EXPECT_FALSE(parseRequestHead("GET  HTTP/1.1\r\n\r\n"));
}

}  // namespace
}  // namespace authflow
