// The callback handler's answers and the outcomes it queues, without any sockets.
#include "authflow/callback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace authflow {
namespace {

// The expected state for every case. Its 43-character length is what the one-short and one-more
// queries below are cut from.
const std::string kState = "Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1dXg";  // 43 characters

class CallbackTest : public ::testing::Test {
 protected:
  // The config carries the expected state, the web base used to build the success redirect, and
  // the queue that receives outcomes. queue_ already holds its queue from its initializer when
  // this body runs.
  CallbackTest() { config_ = {kState, "https://web.example", queue_}; }

  // Runs the router on a request for `target` and performs its follow-up.
  httpResponse Get(const std::string& path, const std::string& query) {
    httpReply reply = routeCallback(config_, {"GET", path, query});
    // then is empty for answers that queue nothing, such as 404s, hence the check.
    if (reply.then) reply.then();
    return reply.response;
  }

  std::optional<result> Taken() {
    // A zero timeout makes take return at once. An empty optional means nothing was queued.
    return queue_->take(util::Context::Background().WithTimeout(std::chrono::milliseconds(0)));
  }

  std::shared_ptr<resultQueue> queue_ = std::make_shared<resultQueue>();
  callbackConfig config_;
};

// A header counts only if name and value both match exactly as a pair.
void ExpectPlainText(const httpResponse& r, int status, const std::string& body) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.body, body);
  using Header = std::pair<std::string, std::string>;
  EXPECT_NE(std::find(r.headers.begin(), r.headers.end(),
                      Header{"Content-Type", "text/plain; charset=utf-8"}),
            r.headers.end());
  EXPECT_NE(
      std::find(r.headers.begin(), r.headers.end(), Header{"X-Content-Type-Options", "nosniff"}),
      r.headers.end());
}

TEST_F(CallbackTest, GoodCallbackRedirectsToSuccessPageAndQueuesTheKey) {
  httpResponse r = Get("/callback", "state=" + kState + "&key=vtk_abc");
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(
      std::find(r.headers.begin(), r.headers.end(),
                std::pair<std::string, std::string>{"Location", "https://web.example/cli/success"}),
      r.headers.end());
  auto got = Taken();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->err);
  EXPECT_EQ(got->key, "vtk_abc");
}

TEST_F(CallbackTest, KeyIsPassedOnUntrimmedAndUnchecked) {
  // Both %20 and + decode to a space, and %0A decodes to a newline. The decoded key is queued as
  // is, with no trimming and no check for the vtk_ prefix.
  Get("/callback", "key=%20%20not-a-vtk+key%0A&state=" + kState);
  auto got = Taken();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->key, "  not-a-vtk key\n");
}

TEST_F(CallbackTest, AnyStateButTheExactOneIsAHijack) {
  const std::string queries[] = {
      "key=vtk_abc",                                      // absent
      "state=&key=vtk_abc",                               // empty
      "state=" + kState.substr(0, 42) + "&key=vtk_abc",   // one character short
      "state=" + kState + "A&key=vtk_abc",                // one character more
      "state=" + kState.substr(0, 42) + "h&key=vtk_abc",  // last character differs
      "state=" + kState + "%00&key=vtk_abc",              // trailing NUL
      "state=wrong&state=" + kState + "&key=vtk_abc",     // only the first value counts
  };
  // Every wrong state queues an error outcome with an empty key and answers 400. In the
  // repeated-parameter case, the first state value is the one compared.
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    ExpectPlainText(Get("/callback", query), 400, "state mismatch\n");
    auto got = Taken();
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->err);
    EXPECT_EQ(got->err->message(), "vantrel: callback state mismatch (possible hijack)");
    EXPECT_EQ(got->key, "");
  }
}

TEST_F(CallbackTest, RightStateWithoutKeyIsRefused) {
  // An absent key and an empty key are both treated as missing.
  for (const std::string& query : {"state=" + kState, "state=" + kState + "&key="}) {
    SCOPED_TRACE(query);
    ExpectPlainText(Get("/callback", query), 400, "missing key\n");
    auto got = Taken();
    ASSERT_TRUE(got && got->err);
    EXPECT_EQ(got->err->message(), "vantrel: callback missing key");
  }
}

TEST_F(CallbackTest, OtherPathsGet404AndLeaveTheFlowAlone) {
  // Only the exact path "/callback" is routed; a trailing slash or a different case gets a 404.
  // Nothing is queued, so stray browser requests such as the favicon do not end the flow.
  for (const char* path : {"/", "/favicon.ico", "/callback/", "/Callback"}) {
    SCOPED_TRACE(path);
    ExpectPlainText(Get(path, "state=" + kState + "&key=vtk_abc"), 404, "404 page not found\n");
    EXPECT_FALSE(Taken());
  }
}

TEST_F(CallbackTest, OnlyTheFirstOutcomeIsKeptAndALaterOneNeverWaits) {
  Get("/callback", "state=bad");
  Get("/callback", "state=" + kState + "&key=vtk_late");  // must return although the slot is full
  // The queue holds one outcome. The second follow-up must drop its outcome rather than block, or
  // this test would hang.
  auto first = Taken();
  ASSERT_TRUE(first && first->err);
  EXPECT_FALSE(Taken());
}

// The answer to a callback goes out before its outcome is handed over, so the browser may
// send the next callback meanwhile; the one that arrived first still decides.
TEST_F(CallbackTest, TheFirstArrivalDecidesWhicheverOutcomeIsHandedOverFirst) {
  httpReply wrongState = routeCallback(config_, {"GET", "/callback", "state=bad"});
  httpReply good =
      routeCallback(config_, {"GET", "/callback", "state=" + kState + "&key=vtk_late"});
  // The follow-ups run in the reverse of arrival order, yet the mismatch from the first call is
  // what gets queued. The decision is therefore fixed when routeCallback runs, not when then runs.
  if (good.then) good.then();
  if (wrongState.then) wrongState.then();
  auto decided = Taken();
  ASSERT_TRUE(decided);
  ASSERT_TRUE(decided->err);
  EXPECT_EQ(decided->err->message(), "vantrel: callback state mismatch (possible hijack)");
  EXPECT_FALSE(Taken());
}

TEST(ResultQueueTest, TakeEndsWithTheContext) {
  resultQueue queue;
  auto ctx = util::Context::Background().WithCancel();
  ctx.Cancel();
  // A context that is already cancelled makes take return empty instead of waiting.
  EXPECT_FALSE(queue.take(ctx));
}

TEST(StateEqualTest, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(stateEqual("abc", "abc"));
  EXPECT_TRUE(stateEqual("", ""));
  EXPECT_FALSE(stateEqual("abc", "abd"));
  EXPECT_FALSE(stateEqual("ab", "abc"));
  // A length difference in either direction fails the comparison, even when one string is a prefix
  // of the other.
  EXPECT_FALSE(stateEqual("abcd", "abc"));
}

}  // namespace
}  // namespace authflow
