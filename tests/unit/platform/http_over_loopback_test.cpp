// The HTTP client against a scripted server on the loopback listener. Both are the program's
// own platform code and nothing here needs a host-only helper, so these tests run in the host
// build (libcurl, POSIX sockets) and in the Windows build (WinHTTP, Winsock) alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/loopback.h"
#include "support/scoped_env.h"

namespace {

using platform::LoopbackClock;
using platform::http::Do;
using platform::http::Request;
using platform::http::Response;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

const util::Context kBackground = util::Context::Background();
// Upper bound on every server-side wait, so a client that never sends or never closes cannot stall
// a test past 20 seconds.
constexpr auto kLongWait = std::chrono::seconds(20);

// One request as the server read it.
struct Seen {
  // The head ends with the last field's CRLF; the blank line is dropped.
  std::string head;  // request line and header fields, up to the blank line
  std::string body;
  // Text up to the first CRLF, for example "POST /id/auth/oauth/token?x=1 HTTP/1.1".
  std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
};

// What the server writes on a connection; with `hold` it then keeps the connection open,
// silent, until the client goes or the server stops.
struct Reply {
  // Not explicit, so a script can return a plain std::string, such as Answer's result, and get an
  // unheld Reply.
  Reply(std::string b, bool h = false) : bytes(std::move(b)), hold(h) {}
  std::string bytes;
  bool hold;
};

// A complete answer that closes the connection.
std::string Answer(const std::string& status_line, const std::string& body,
                   const std::string& fields = "") {
  // Each entry in fields must end with CRLF. For example, Answer("HTTP/1.1 200 OK", "hi") gives
  // the status line, "Content-Length: 2", "Connection: close", a blank line, then "hi".
  // Connection: close keeps the client from reusing the connection, since the server closes it.
  return status_line + "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Serves one connection at a time: reads the request head and its Content-Length body,
// records them, writes what `script` returns and closes (or holds) the connection.
class ScriptServer {
 public:
  using Script = std::function<Reply(const Seen&)>;

  // The serving thread starts at once, so url() and requests can be used right after construction.
  // A failed Listen is recorded as a test failure.
  explicit ScriptServer(Script script) : script_(std::move(script)) {
    auto listener = platform::LoopbackListener::Listen();
    EXPECT_TRUE(listener) << listener.error().message();
    if (listener) listener_ = std::move(*listener);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptServer() {
    // Interrupt ends the pending Accept or Read, so join returns without waiting out kLongWait.
    listener_.Interrupt();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  // Returns a copy taken under the lock, because the serving thread appends to seen_ concurrently.
  std::vector<Seen> requests() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void Serve() {
    for (;;) {
      // A failed Accept means the listener was interrupted, and serving ends. An empty result is
      // Accept's own timeout, and the loop waits again.
      auto conn =
          listener_.Accept(std::chrono::duration_cast<std::chrono::milliseconds>(kLongWait));
      if (!conn) return;  // interrupted
      if (*conn) ServeOne(**conn);
    }
  }

  void ServeOne(platform::LoopbackConn& conn) {
    // One deadline covers reading, writing and holding on this connection.
    const auto deadline = LoopbackClock::now() + kLongWait;
    std::string data;
    char buf[4096];
    size_t end;
    // Reads until the blank line. Bytes read past it are already the start of the body. If the
    // peer closes first or a read fails, the connection is dropped and nothing is recorded.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      auto n = conn.Read(buf, sizeof buf, deadline);
      if (!n || *n == 0) return;
      data.append(buf, *n);
    }
    // end + 2 keeps the last field's CRLF in head; end + 4 skips the blank line.
    Seen seen{data.substr(0, end + 2), data.substr(end + 4)};
    size_t length = 0;
    // Matched only with this exact spelling and case. 16 is the length of "Content-Length: ". If
    // the field is missing or from_chars fails, length stays 0 and no more body is read. With
    // "Content-Length: 44", length is 44.
    if (size_t at = seen.head.find("Content-Length: "); at != std::string::npos) {
      const char* first = seen.head.data() + at + 16;
      std::from_chars(first, seen.head.data() + seen.head.size(), length);
    }
    while (seen.body.size() < length) {
      auto n = conn.Read(buf, sizeof buf, deadline);
      if (!n || *n == 0) return;
      seen.body.append(buf, *n);
    }
    {
      std::lock_guard lock(mu_);
      // The request is recorded before the reply is written, so a client that has its answer will
      // find the request in requests().
      seen_.push_back(seen);
    }
    Reply reply = script_(seen);
    (void)conn.WriteAll(reply.bytes, deadline);
    // With hold, one more read blocks until the client closes, the deadline passes or the server
    // is interrupted.
    if (reply.hold) (void)conn.Read(buf, sizeof buf, deadline);  // until the client goes or we stop
  }

  Script script_;
  platform::LoopbackListener listener_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// Text between the first and the last space of the request line: "GET /hop/3 HTTP/1.1" gives
// "/hop/3", with any query kept.
std::string PathOf(const Seen& seen) {
  std::string line = seen.RequestLine();
  size_t first = line.find(' ');
  return line.substr(first + 1, line.rfind(' ') - first - 1);
}

TEST(HttpOverLoopbackTest, SendsWhatTheCallerSetAndReadsTheAnswer) {
  ScriptServer server([](const Seen&) {
    return Answer("HTTP/1.1 400 Bad Request", R"({"error":"invalid_grant"})", "X-Trace: t1\r\n");
  });
  auto r = Do(kBackground, {.method = "POST",
                            .url = server.url() + "/id/auth/oauth/token?x=1",
                            .headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                        {"Authorization", "Bearer t"}},
                            .body = "grant_type=refresh_token&refresh_token=a%2Bb"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status_code, 400);
  EXPECT_EQ(r->status, "400 Bad Request");
  EXPECT_EQ(r->body, R"({"error":"invalid_grant"})");
  EXPECT_EQ(r->HeaderValue("x-trace"), "t1");
  EXPECT_EQ(r->content_length, static_cast<int64_t>(r->body.size()));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The query string stays in the target, and the request line uses HTTP/1.1.
  EXPECT_EQ(seen[0].RequestLine(), "POST /id/auth/oauth/token?x=1 HTTP/1.1");
  EXPECT_THAT(seen[0].head, HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
  EXPECT_THAT(seen[0].head, HasSubstr("\r\nAuthorization: Bearer t\r\n"));
  // Neither a User-Agent nor an Accept field is added on top of the caller's headers.
  EXPECT_THAT(seen[0].head, Not(HasSubstr("User-Agent")));
  EXPECT_THAT(seen[0].head, Not(HasSubstr("Accept")));
  EXPECT_EQ(seen[0].body, "grant_type=refresh_token&refresh_token=a%2Bb");
}

TEST(HttpOverLoopbackTest, StatusTextFromTheStatusLineOrTheStandardPhrase) {
  // Status lines end with a blank after the code where the reason is empty: WinHTTP (Wine's
  // at least) refuses a line that stops right after the code.
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"HTTP/1.1 400 Nope Not Today", "400 Nope Not Today"},
      {"HTTP/1.1 418 ", "418 I'm a teapot"},
      {"HTTP/1.1 599 ", "599"},
      {"HTTP/1.0 201 Created", "201 Created"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case, so every status line is served on its own connection.
    ScriptServer server([&](const Seen&) { return Answer(c.line, "hi"); });
    auto r = Do(kBackground, {.url = server.url() + "/"});
    ASSERT_TRUE(r) << c.line << ": " << r.error().message();
    EXPECT_EQ(r->status, c.want) << c.line;
    EXPECT_EQ(r->body, "hi") << c.line;
  }
}

TEST(HttpOverLoopbackTest, BodyIsCutAtTheLimitAndAShortBodyKeepsWhatArrived) {
  const std::string big(2 * platform::http::kMaxBody + 3, 'x');
  ScriptServer server([&](const Seen& seen) {
    // /short promises 100 bytes, sends 7 and closes; Do keeps the 7.
    if (PathOf(seen) == "/short") {
      return std::string(
          "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\npartial");
    }
    return Answer("HTTP/1.1 200 OK", big);
  });
  auto whole = Do(kBackground, {.url = server.url() + "/big"});
  ASSERT_TRUE(whole) << whole.error().message();
  // big is 2 × kMaxBody + 3 bytes, cut to kMaxBody by default and to 10 bytes when 10 is passed.
  EXPECT_EQ(whole->body.size(), platform::http::kMaxBody);
  auto ten = Do(kBackground, {.url = server.url() + "/big"}, 10);
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(ten->body, "xxxxxxxxxx");
  auto cut = Do(kBackground, {.url = server.url() + "/short"});
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(cut->body, "partial");
}

// /hop/N redirects to /hop/N-1; /hop/0 answers. /see-other turns a POST into a GET.
Reply RedirectScript(const Seen& seen) {
  // /hop/N answers with a 302 to /hop/N-1, taking N from the text after "/hop/", so /hop/3 points
  // to /hop/2. Any path not matched below echoes the request line and body.
  const std::string path = PathOf(seen);
  if (path == "/hop/0") return Answer("HTTP/1.1 200 OK", "arrived");
  if (path.starts_with("/hop/")) {
    return Answer("HTTP/1.1 302 Found", "",
                  "Location: /hop/" + std::to_string(std::stoi(path.substr(5)) - 1) + "\r\n");
  }
  if (path == "/see-other") return Answer("HTTP/1.1 303 See Other", "", "Location: /echo\r\n");
  if (path == "/to-file")
    return Answer("HTTP/1.1 302 Found", "", "Location: file:///etc/passwd\r\n");
  return Answer("HTTP/1.1 200 OK", seen.RequestLine() + "|" + seen.body);
}

TEST(HttpOverLoopbackTest, RedirectsAtMostTenAndOnlyToHttp) {
  ScriptServer server(RedirectScript);
  auto ten = Do(kBackground, {.url = server.url() + "/hop/10"});
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(ten->body, "arrived");

  const std::string eleven = server.url() + "/hop/11";
  auto too_many = Do(kBackground, {.url = eleven});
  ASSERT_FALSE(too_many);
  EXPECT_THAT(too_many.error().message(), StartsWith("Get \"" + eleven + "\": "));

  auto posted =
      Do(kBackground, {.method = "POST", .url = server.url() + "/see-other", .body = "b"});
  ASSERT_TRUE(posted) << posted.error().message();
  // The 303 turns the POST into a GET without a body, so the echo shows "GET /echo HTTP/1.1"
  // followed by "|" and nothing.
  EXPECT_EQ(posted->body, "GET /echo HTTP/1.1|");

  EXPECT_FALSE(Do(kBackground, {.url = server.url() + "/to-file"}));
}

TEST(HttpOverLoopbackTest, ASecretIsNeverRedirectedToAnotherOrigin) {
  // A second server on another port: same host, different origin. Its body reports any request
  // that reaches it.
  ScriptServer other(
      [](const Seen& seen) { return Answer("HTTP/1.1 200 OK", "other|" + seen.body); });
  const std::string other_origin = other.url();
  std::string here;
  ScriptServer server([&](const Seen& seen) {
    const std::string path = PathOf(seen);
    auto redirect = [](const std::string& status, const std::string& to) {
      return Answer("HTTP/1.1 " + status, "", "Location: " + to + "\r\n");
    };
    if (path == "/307") return redirect("307 Temporary Redirect", other_origin + "/token");
    if (path == "/308") return redirect("308 Permanent Redirect", other_origin + "/revoke");
    if (path == "/302") return redirect("302 Found", other_origin + "/profile");
    if (path == "/scheme")
      return redirect("307 Temporary Redirect", "https" + here.substr(4) + "/echo");
    if (path == "/userinfo") {
      return redirect("307 Temporary Redirect",
                      "http://" + here.substr(7) + "@" + other_origin.substr(7) + "/x");
    }
    if (path == "/same") return redirect("307 Temporary Redirect", "/echo");
    return Answer("HTTP/1.1 200 OK", seen.RequestLine() + "|" + seen.body);
  });
  // here is filled in after the server exists. The lambda reads it by reference, and only for
  // requests made after this point.
  here = server.url();

  const platform::http::Redirects kSameOrigin = platform::http::Redirects::kSameOrigin;
  // Another port, another scheme (also https to http), user information hiding another host.
  for (const std::string path : {"/307", "/308", "/302"}) {
    const std::string url = here + path;
    // The 302 case is sent as a GET without a body, and 307 and 308 as a POST with a body. Each
    // must be refused with the exact message that names the other origin.
    auto r = Do(kBackground, {.method = path == "/302" ? "GET" : "POST",
                              .url = url,
                              .headers = {{"Authorization", "Bearer secret"}},
                              .body = path == "/302" ? "" : "refresh_token=secret",
                              .redirects = kSameOrigin});
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), std::string(path == "/302" ? "Get" : "Post") + " \"" + url +
                                       "\": refusing to follow a redirect to another origin \"" +
                                       other_origin + "\"");
  }
  auto scheme =
      Do(kBackground,
         {.method = "POST", .url = here + "/scheme", .body = "s", .redirects = kSameOrigin});
  ASSERT_FALSE(scheme);
  EXPECT_THAT(scheme.error().message(),
              HasSubstr(": refusing to follow a redirect to another origin \"https://127.0.0.1:"));
  EXPECT_FALSE(
      Do(kBackground,
         {.method = "POST", .url = here + "/userinfo", .body = "s", .redirects = kSameOrigin}));
  // None of the refused redirects reached the other server.
  EXPECT_TRUE(other.requests().empty());

  // Within the origin the redirect is followed, repeating the POST.
  auto same = Do(kBackground,
                 {.method = "POST", .url = here + "/same", .body = "s", .redirects = kSameOrigin});
  ASSERT_TRUE(same) << same.error().message();
  // Within the same origin, the 307 repeats the POST together with its body.
  EXPECT_EQ(same->body, "POST /echo HTTP/1.1|s");
  // Requests without a secret go wherever they are sent.
  auto anywhere = Do(kBackground, {.method = "POST", .url = here + "/307", .body = "public"});
  ASSERT_TRUE(anywhere) << anywhere.error().message();
  EXPECT_EQ(anywhere->body, "other|public");
}

TEST(HttpOverLoopbackTest, StreamHandsTheHeadThenEveryBlock) {
  std::string body(3 * platform::http::kMaxBody + 5, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  ScriptServer server([&](const Seen& seen) {
    if (PathOf(seen) == "/short") {
      return std::string(
          "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\npartial");
    }
    return Answer("HTTP/1.1 200 OK", body);
  });
  std::string received;
  int64_t length = -2;
  // One handler serves both streams; received is cleared between them.
  platform::http::StreamHandler collect{.on_response =
                                            [&](const Response& head) {
                                              EXPECT_TRUE(received.empty());
                                              length = head.content_length;
                                              return util::Status{};
                                            },
                                        .on_body =
                                            [&](std::string_view block) {
                                              received += block;
                                              return util::Status{};
                                            }};
  auto r = platform::http::Stream(kBackground, {.url = server.url() + "/artifact.zip"}, collect);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(length, static_cast<int64_t>(body.size()));
  // EXPECT_TRUE with == instead of EXPECT_EQ, so a failure prints only the size and not megabytes
  // of body.
  EXPECT_TRUE(received == body) << received.size() << " bytes received";

  received.clear();
  auto cut = platform::http::Stream(kBackground, {.url = server.url() + "/short"}, collect);
  ASSERT_FALSE(cut);
  EXPECT_EQ(received, "partial");
  EXPECT_THAT(cut.error().message(), Not(StartsWith("Get ")));
}

TEST(HttpOverLoopbackTest, ContextEndsARequestThatGetsNoAnswer) {
  // Reads the request, writes nothing and holds the connection open, so only the client's context
  // can end the request.
  ScriptServer server([](const Seen&) { return Reply("", true); });
  const std::string url = server.url() + "/slow";
  auto late = Do(kBackground.WithTimeout(std::chrono::milliseconds(200)), {.url = url});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "Get \"" + url + "\": context deadline exceeded");
  EXPECT_TRUE(util::Is(late.error(), util::ErrDeadlineExceeded()));

  util::Context ctx = kBackground.WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.Cancel();
  });
  auto cancelled = Do(ctx, {.url = url});
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "Get \"" + url + "\": context canceled");
  EXPECT_TRUE(util::Is(cancelled.error(), util::ErrCanceled()));
}

// A peer that goes silent ends the request after the stall timeout instead of holding it:
// before the head as a transport failure; in the body Do keeps what arrived.
TEST(HttpOverLoopbackTest, StallTimeoutEndsASilentPeer) {
  testsupport::ScopedEnv env;
  // A stall timeout of 1 second keeps both requests below short.
  env.Set("VANTREL_HTTP_STALL_TIMEOUT", "1");
  ScriptServer server([](const Seen& seen) {
    if (PathOf(seen) == "/silent") return Reply("", true);
    // The head promises 1000 bytes, then 11 bytes of body arrive and the peer goes silent. Do
    // returns the 11 bytes.
    return Reply("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"modules\":", true);
  });
  const std::string silent = server.url() + "/silent";
  auto nothing = Do(kBackground, {.url = silent});
  ASSERT_FALSE(nothing);
  EXPECT_THAT(nothing.error().message(), StartsWith("Get \"" + silent + "\": "));
  EXPECT_THAT(nothing.error().message(), HasSubstr("too slow"));

  auto half = Do(kBackground, {.url = server.url() + "/half"});
  ASSERT_TRUE(half) << half.error().message();
  EXPECT_EQ(half->body, "{\"modules\":");
}

TEST(LoopbackTest, WaitsEndAtTheirDeadlineOrAtInterrupt) {
  auto listener = platform::LoopbackListener::Listen();
  ASSERT_TRUE(listener) << listener.error().message();
  EXPECT_NE(listener->port(), 0);
  // With no client, Accept succeeds after 20 ms with an empty result instead of an error.
  auto nobody = listener->Accept(std::chrono::milliseconds(20));
  ASSERT_TRUE(nobody) << nobody.error().message();
  EXPECT_FALSE(*nobody);

  // A client whose request the test reads, then leaves unanswered.
  util::Context client_ctx = kBackground.WithCancel();
  const std::string url = "http://127.0.0.1:" + std::to_string(listener->port()) + "/x";
  // The client's Do runs in its own thread with a context that can be cancelled. It is cancelled
  // at the end so that join returns.
  std::thread client([&] { (void)Do(client_ctx, {.url = url}); });
  auto conn = listener->Accept(std::chrono::duration_cast<std::chrono::milliseconds>(kLongWait));
  ASSERT_TRUE(conn && *conn);
  std::string request;
  char buf[1024];
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto n = (*conn)->Read(buf, sizeof buf, LoopbackClock::now() + kLongWait);
    ASSERT_TRUE(n && *n > 0);
    request.append(buf, *n);
  }
  // The client has sent its whole request and is waiting, so a 20 ms read gets no bytes and fails
  // with ErrLoopbackTimeout.
  auto quiet = (*conn)->Read(buf, sizeof buf, LoopbackClock::now() + std::chrono::milliseconds(20));
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().message(), "read: i/o timeout");
  EXPECT_TRUE(util::Is(quiet.error(), platform::ErrLoopbackTimeout()));

  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Interrupting the listener from another thread also ends a Read on a connection accepted from
    // it.
    listener->Interrupt();
  });
  auto read = (*conn)->Read(buf, sizeof buf, LoopbackClock::now() + kLongWait);
  interrupter.join();
  ASSERT_FALSE(read);
  EXPECT_TRUE(util::Is(read.error(), platform::ErrLoopbackInterrupted()));
  // Interrupt is for good: every later wait ends at once.
  auto accept = listener->Accept(std::chrono::duration_cast<std::chrono::milliseconds>(kLongWait));
  ASSERT_FALSE(accept);
  EXPECT_TRUE(util::Is(accept.error(), platform::ErrLoopbackInterrupted()));
  EXPECT_FALSE((*conn)->WriteAll("x", LoopbackClock::now() + kLongWait));

  // Cancelling the client's context lets its Do return, so the join does not block.
  client_ctx.Cancel();
  client.join();
}

TEST(LoopbackTest, ClosedListenerFreesItsPort) {
  auto listener = platform::LoopbackListener::Listen();
  ASSERT_TRUE(listener) << listener.error().message();
  const std::string url = "http://127.0.0.1:" + std::to_string(listener->port()) + "/";
  // After Close nothing listens on the port, so the connection is refused. The error must not
  // mention the context, which shows the request failed on its own well before the 20-second
  // deadline.
  listener->Close();
  auto r = Do(kBackground.WithTimeout(kLongWait), {.url = url});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), StartsWith("Get \"" + url + "\": "));
  EXPECT_THAT(r.error().message(), Not(HasSubstr("context")));
}

}  // namespace
