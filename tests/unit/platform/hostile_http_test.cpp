// The HTTP client against peers that go silent or never stop: a stall before or in the middle
// of an answer ends the request after the stall timeout instead of hanging, and an endless
// body is read only up to the limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/http.h"
#include "support/hostile_server.h"
#include "support/scoped_env.h"

namespace {

using platform::http::Do;
using platform::http::Stream;
using testing::HasSubstr;
using testsupport::HostileServer;

const util::Context kBackground = util::Context::Background();

class HostileHttpTest : public ::testing::Test {
 protected:
  HostileHttpTest() { env_.Set("VANTREL_HTTP_STALL_TIMEOUT", "1"); }
  testsupport::ScopedEnv env_;
  HostileServer server_;
};

TEST_F(HostileHttpTest, StallBeforeTheHeadIsATransportFailure) {
  server_.On("/silent", [](testsupport::HostileConn& c) { c.Stall(); });
  auto r = Do(kBackground, {.url = server_.url() + "/silent"});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), HasSubstr("Get \"" + server_.url() + "/silent\": "));
  EXPECT_THAT(r.error().message(), HasSubstr("too slow"));
}

TEST_F(HostileHttpTest, StallMidBodyEndsTheRequest) {
  server_.On("/half", testsupport::SendThenStall(testsupport::OkHead(1000) + "{\"modules\":"));

  // Do: the answer arrived, so what was read of the body is the result.
  auto whole = Do(kBackground, {.url = server_.url() + "/half"});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->status_code, 200);
  EXPECT_EQ(whole->body, "{\"modules\":");

  // Stream: the stall is the body's failure.
  std::string received;
  auto streamed = Stream(kBackground, {.url = server_.url() + "/half"},
                         {.on_response = [](const auto&) -> util::Status { return {}; },
                          .on_body = [&](std::string_view b) -> util::Status {
                            received += b;
                            return {};
                          }});
  ASSERT_FALSE(streamed);
  EXPECT_THAT(streamed.error().message(), HasSubstr("too slow"));
  EXPECT_EQ(received, "{\"modules\":");
}

TEST_F(HostileHttpTest, EndlessBodyIsReadOnlyUpToTheLimit) {
  const uint64_t kGigabytes = uint64_t{8} << 30;
  server_.On("/huge", testsupport::SendEndless(testsupport::OkHead(-1), std::string(65536, ' '),
                                               kGigabytes));
  auto r = Do(kBackground, {.url = server_.url() + "/huge"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body.size(), platform::http::kMaxBody);
  // What the peer managed to push before the client stopped reading: the limit plus what the
  // socket buffers took, never the gigabytes on offer.
  EXPECT_LT(server_.BytesSent("/huge"), uint64_t{64} << 20);
}

TEST(HttpStallTimeoutTest, SettingFromTheEnvironment) {
  struct Case {
    const char* value;
    long long want;
  } cases[] = {{"5", 5},   {"", 30},   {"0", 30},           {"-3", 30},
               {"2s", 30}, {" 4", 30}, {"999999999", 86400}};
  for (const Case& c : cases) {
    testsupport::ScopedEnv env;
    env.Set("VANTREL_HTTP_STALL_TIMEOUT", c.value);
    EXPECT_EQ(platform::http::StallTimeout().count(), c.want) << '"' << c.value << '"';
  }
  testsupport::ScopedEnv env;
  env.Unset("VANTREL_HTTP_STALL_TIMEOUT");
  EXPECT_EQ(platform::http::StallTimeout(), platform::http::kDefaultStallTimeout);
}

}  // namespace
