// The loopback callback of the browser sign-in: the one-slot queue that carries the outcome
// to the waiting flow, and the handler that answers the browser.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "authflow/http_server.h"
#include "util/context.h"
#include "util/error.h"

namespace authflow {

// The outcome of one callback request: a key, or an error.
struct result {
  std::string key;
  std::optional<util::Error> err;
};

// A queue with room for exactly one result. Putting never waits: when the slot is already
// taken, the later result is dropped, so a late callback can hold up neither the flow nor
// the end of the program.
class resultQueue {
 public:
  // Reserves the slot: true for the first caller while the slot is free (until the result in
  // it is taken), so that its result is the one that counts even if a later callback's would
  // be ready sooner. The claimant then offers its result.
  bool claim();
  // True when `r` went into the slot.
  bool offer(result r);
  // Takes the result, waiting until there is one or `ctx` ends (then nothing).
  std::optional<result> take(const util::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<result> slot_;
  bool claimed_ = false;
};

// What the handler knows; fixed before the server starts.
struct callbackConfig {
  std::string state;
  std::string base;  // the web front end's base URL, for the success redirect
  std::shared_ptr<resultQueue> queue;
};

// The router of the loopback server: "/callback" (any method) goes to the callback
// handler, every other path gets 404 "404 page not found" and has no effect on the flow.
httpReply routeCallback(const callbackConfig& config, const httpRequest& request);

// The callback handler: 400 "state mismatch" when the "state" field differs from the
// expected state in any way, 400 "missing key" when the key is empty, otherwise a 302
// redirect to "<base>/cli/success". The reply's `then` puts the matching result into the
// queue, after the answer has been written.
httpReply handleCallback(const callbackConfig& config, const httpRequest& request);

// Equality of two texts in time that depends only on their lengths, not on where they
// differ.
bool stateEqual(std::string_view got, std::string_view want);

}  // namespace authflow
