/*
 * Tests platform::http::Do and Stream against two local peers. LocalService records each request
 * and replies from registered routes, and RawHttpServer sends one fixed byte string. Do returns
 * the whole response with its body capped at max_body. Stream passes the response head to
 * on_response, then each body block to on_body, and stops at the first error either handler
 * returns. The checks cover what is sent (only the caller's headers), how the status text is
 * formed, body limits and truncation, redirect limits and schemes, proxy settings for loopback,
 * and how deadlines and cancellation end a request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http.h"
#include "support/local_service.h"
#include "support/raw_http_server.h"
#include "support/scoped_env.h"

namespace {

using platform::http::Do;
using platform::http::Request;
using platform::http::Response;
using testing::HasSubstr;
using testing::StartsWith;
using testsupport::LocalService;
using testsupport::RawHttpServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

const util::Context kBackground = util::Context::Background();

// Calls Do and records a test failure on error. It then returns an empty Response, so the caller's
// checks fail on values instead of reading from an empty result.
Response MustDo(const Request& request, size_t max_body = platform::http::kMaxBody) {
  auto response = Do(kBackground, request, max_body);
  EXPECT_TRUE(response) << response.error().message();
  return response ? *response : Response{};
}

TEST(HttpClientTest, SendsOnlyWhatTheCallerSetAndReportsStatusText) {
  LocalService service;
  service.reply("POST", "/id/auth/oauth/token", 400, R"({"error":"invalid_grant"})",
                {{"X-Trace", "t1"}});
  // Only these headers are set; the recorded request below shows the client added nothing else.
  Response r = MustDo({.method = "POST",
                       .url = service.url() + "/id/auth/oauth/token",
                       .headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                   {"Accept", "application/json"}},
                       .body = "grant_type=refresh_token&refresh_token=a%2Bb"});
  EXPECT_EQ(r.status_code, 400);
  EXPECT_EQ(r.status, "400 Bad Request");
  EXPECT_EQ(r.body, R"({"error":"invalid_grant"})");
  // Header lookup ignores case: the service sent X-Trace, and it is found as x-trace.
  EXPECT_EQ(r.HeaderValue("x-trace"), "t1");
  EXPECT_EQ(r.content_length, static_cast<int64_t>(r.body.size()));

  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token&refresh_token=a%2Bb");
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].Header("Accept"), "application/json");
  // An empty Header value means the header is absent: no default User-Agent, and no Expect header
  // even though there is a POST body.
  EXPECT_EQ(sent[0].Header("User-Agent"), "");
  EXPECT_EQ(sent[0].Header("Expect"), "");
}

TEST(HttpClientTest, GetSendsNoDefaultHeaders) {
  LocalService service;
  service.reply("GET", "/r", 200, "ok");
  EXPECT_EQ(MustDo({.url = service.url() + "/r?x=1"}).body, "ok");
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The request target keeps the query string as given.
  EXPECT_EQ(sent[0].target, "/r?x=1");
  EXPECT_EQ(sent[0].Header("Accept"), "");
  EXPECT_EQ(sent[0].Header("Content-Type"), "");
}

TEST(HttpClientTest, StatusTextComesFromTheStatusLine) {
  struct Case {
    const char* status_line;
    int code;
    const char* want;
  } cases[] = {
      {"HTTP/1.1 400 Nope Not Today", 400, "400 Nope Not Today"},
      {"HTTP/1.1 418", 418, "418 I'm a teapot"},
      {"HTTP/1.1 599", 599, "599"},
      {"HTTP/1.0 201 Created", 201, "201 Created"},
  };
  for (const Case& c : cases) {
    // RawHttpServer replies with exactly these bytes, so the status line can take forms a normal
    // server would not send.
    RawHttpServer server(std::string(c.status_line) + "\r\nContent-Length: 2\r\n\r\nhi");
    Response r = MustDo({.url = server.url() + "/"});
    EXPECT_EQ(r.status_code, c.code) << c.status_line;
    EXPECT_EQ(r.status, c.want) << c.status_line;
    EXPECT_EQ(r.body, "hi") << c.status_line;
  }
}

TEST(HttpClientTest, BodyIsCutAtTheLimit) {
  LocalService service;
  // big is 3 × kMaxBody + 17 bytes and comes back cut to kMaxBody with no error. A body of exactly
  // kMaxBody comes back whole, and max_body 10 gives ten bytes.
  const std::string big(3 * platform::http::kMaxBody + 17, 'x');
  const std::string exact(platform::http::kMaxBody, 'y');
  service.reply("GET", "/big", 200, big);
  service.reply("GET", "/exact", 200, exact);
  EXPECT_EQ(MustDo({.url = service.url() + "/big"}).body.size(), platform::http::kMaxBody);
  EXPECT_EQ(MustDo({.url = service.url() + "/exact"}).body, exact);
  EXPECT_EQ(MustDo({.url = service.url() + "/big"}, 10).body, "xxxxxxxxxx");
}

TEST(HttpClientTest, BodyCutShortByThePeerKeepsWhatArrived) {
  // The head promises 100 bytes but the peer sends 7 and closes. Do still succeeds, with status
  // 200 and the 7 bytes.
  RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  Response r = MustDo({.url = server.url() + "/"});
  EXPECT_EQ(r.status_code, 200);
  EXPECT_EQ(r.body, "partial");
}

// /hop/N redirects to /hop/N-1; /hop/0 answers.
void AddRedirectChain(LocalService& service, int length) {
  // Registers /hop/1 to /hop/length, each a 302 to the number below, with relative Location
  // values.
  for (int i = 1; i <= length; ++i) {
    service.reply("GET", "/hop/" + std::to_string(i), 302, "moved",
                  {{"Location", "/hop/" + std::to_string(i - 1)}});
  }
  service.reply("GET", "/hop/0", 200, "arrived");
}

// From /hop/10, ten redirects reach /hop/0, and the response returned is that last one, without a
// Location header. From /hop/11 the eleventh redirect is refused, and the error names the URL
// first requested.
TEST(HttpClientTest, FollowsAtMostTenRedirects) {
  LocalService service;
  AddRedirectChain(service, 11);
  Response ten = MustDo({.url = service.url() + "/hop/10"});
  EXPECT_EQ(ten.status, "200 OK");
  EXPECT_EQ(ten.body, "arrived");
  EXPECT_EQ(ten.HeaderValue("Location"), "");

  const std::string url = service.url() + "/hop/11";
  auto r = Do(kBackground, {.url = url});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), StartsWith("Get \"" + url + "\": "));
}

TEST(HttpClientTest, OnlyHttpAndHttps) {
  LocalService service;
  // A redirect to a file: URL fails, and so does requesting one directly; the error names the
  // method and the URL.
  service.reply("GET", "/to-file", 302, "", {{"Location", "file:///etc/passwd"}});
  auto redirected = Do(kBackground, {.url = service.url() + "/to-file"});
  EXPECT_FALSE(redirected);
  auto direct = Do(kBackground, {.url = "file:///etc/passwd"});
  ASSERT_FALSE(direct);
  EXPECT_THAT(direct.error().message(), StartsWith("Get \"file:///etc/passwd\": "));
}

TEST(HttpClientTest, TransportFailureNamesMethodAndUrl) {
  std::string url;
  {
    LocalService gone;
    url = gone.url() + "/id/auth/oauth/token";
  }
  auto r = Do(kBackground, {.method = "POST", .url = url, .body = "x"});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), StartsWith("Post \"" + url + "\": "));
  // Something must follow the "Post "url": " prefix, so the error carries a cause.
  EXPECT_GT(r.error().message().size(), ("Post \"" + url + "\": ").size());
}

TEST(HttpClientTest, LoopbackIsNeverProxied) {
  LocalService service;
  service.reply("GET", "/direct", 200, "direct");
  testsupport::ScopedEnv env;
  // Both proxy variables point at an unused local port, and no_proxy does not list loopback. The
  // request still succeeds, so loopback traffic went direct. Set returns the ScopedEnv, which lets
  // the calls chain.
  env.Set("http_proxy", "http://127.0.0.1:1").Set("HTTP_PROXY", "http://127.0.0.1:1");
  env.Set("no_proxy", "example.com").Unset("NO_PROXY");
  EXPECT_EQ(MustDo({.url = service.url() + "/direct"}).body, "direct");
}

// A handler that holds its answer until the test lets it go.
class Gate {
 public:
  // Waits at most 10 seconds, so a test that never opens the gate cannot hold the service thread
  // forever.
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The handler blocks on the gate while Do gives up after 200 ms. The gate opens only after Do
// returns, so the handler thread can finish and the service can shut down. The error must be
// exactly the method, the URL and "context deadline exceeded".
TEST(HttpClientTest, ContextDeadlineStopsTheRequest) {
  Gate gate;
  LocalService service;
  service.handle("GET", "/slow", [&](const RecordedRequest&) {
    gate.Wait();
    return Reply{.body = "late"};
  });
  const std::string url = service.url() + "/slow";
  auto r = Do(kBackground.WithTimeout(std::chrono::milliseconds(200)), {.url = url});
  gate.Open();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Get \"" + url + "\": context deadline exceeded");
  EXPECT_TRUE(util::Is(r.error(), util::ErrDeadlineExceeded()));
}

TEST(HttpClientTest, CancelStopsTheRequest) {
  Gate gate;
  LocalService service;
  service.handle("GET", "/slow", [&](const RecordedRequest&) {
    gate.Wait();
    return Reply{.body = "late"};
  });
  util::Context ctx = kBackground.WithCancel();
  // The cancel arrives 100 ms into a request the handler is holding, so the request is stopped
  // while it is in progress.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.Cancel();
  });
  auto r = Do(ctx, {.url = service.url() + "/slow"});
  canceller.join();
  gate.Open();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), testing::EndsWith(": context canceled"));
  EXPECT_TRUE(util::Is(r.error(), util::ErrCanceled()));
}

// With a context already cancelled, Do fails before connecting, and the service records no
// request.
TEST(HttpClientTest, EndedContextSendsNothing) {
  LocalService service;
  util::Context ctx = kBackground.WithCancel();
  ctx.Cancel();
  EXPECT_FALSE(Do(ctx, {.url = service.url() + "/x"}));
  EXPECT_TRUE(service.requests().empty());
}

// The body is larger than kMaxBody, because Stream is not capped the way Do is. on_response runs
// once, before any block, with the full content_length. The returned response has an empty body,
// since every block went to on_body.
TEST(HttpClientStreamTest, HandsHeadThenBlocks) {
  LocalService service;
  std::string body(3 * platform::http::kMaxBody + 5, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  service.reply("GET", "/artifact.zip", 200, body);

  int heads = 0;
  // -2 is a starting value that content_length would not report, so an on_response that never ran
  // shows up here.
  int64_t length = -2;
  std::string received;
  auto r = platform::http::Stream(kBackground, {.url = service.url() + "/artifact.zip"},
                                  {.on_response =
                                       [&](const Response& head) {
                                         ++heads;
                                         length = head.content_length;
                                         EXPECT_EQ(head.status, "200 OK");
                                         EXPECT_TRUE(received.empty());
                                         return util::Status{};
                                       },
                                   .on_body =
                                       [&](std::string_view block) {
                                         received += block;
                                         return util::Status{};
                                       }});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(length, static_cast<int64_t>(body.size()));
  EXPECT_EQ(received, body);
  EXPECT_TRUE(r->body.empty());
}

TEST(HttpClientStreamTest, HandlerErrorsStopTheTransfer) {
  LocalService service;
  service.reply("GET", "/missing", 404, "not here");
  service.reply("GET", "/big", 200, std::string(4 * platform::http::kMaxBody, 'z'));

  bool body_seen = false;
  auto refused = platform::http::Stream(
      kBackground, {.url = service.url() + "/missing"},
      {.on_response = [](const Response& head) -> util::Status {
         // An error from on_response is returned unchanged, with no "Get" prefix, and on_body
         // never runs.
         return util::Fail("vantrel: artifact download returned " + head.status);
       },
       .on_body =
           [&](std::string_view) {
             body_seen = true;
             return util::Status{};
           }});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "vantrel: artifact download returned 404 Not Found");
  EXPECT_FALSE(body_seen);

  size_t got = 0;
  auto stopped =
      platform::http::Stream(kBackground, {.url = service.url() + "/big"},
                             {.on_response = [](const Response&) { return util::Status{}; },
                              .on_body = [&](std::string_view block) -> util::Status {
                                got += block.size();
                                // on_body fails once more than 1000 bytes have arrived. The
                                // transfer stops there, well short of the 4 × kMaxBody on offer.
                                if (got > 1000) return util::Fail("disk full");
                                return {};
                              }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "disk full");
  EXPECT_LT(got, 4 * platform::http::kMaxBody);
}

// Unlike Do, Stream treats a body shorter than its Content-Length as an error. The error carries
// no "Get" method prefix, yet the 7 bytes that did arrive still reach on_body.
TEST(HttpClientStreamTest, BodyCutShortIsAnError) {
  RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  std::string received;
  auto r = platform::http::Stream(kBackground, {.url = server.url() + "/"},
                                  {.on_response = [](const Response&) { return util::Status{}; },
                                   .on_body =
                                       [&](std::string_view block) {
                                         received += block;
                                         return util::Status{};
                                       }});
  ASSERT_FALSE(r);
  EXPECT_EQ(received, "partial");
  EXPECT_THAT(r.error().message(), testing::Not(StartsWith("Get ")));
}

}  // namespace
