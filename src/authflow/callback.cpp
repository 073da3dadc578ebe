#include "authflow/callback.h"

#include <chrono>
#include <utility>

#include "util/url.h"

namespace authflow {

namespace {

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A reply whose `then` offers `r` to the queue. The first request to arrive claims the slot
// here, before its answer goes out: the result is handed over only after the answer (the
// waiter may stop the server as soon as it has it), and by then the client may already have
// sent another callback, which must not overtake it.
httpReply Reply(const callbackConfig& config, httpResponse response, result r) {
  const bool first = config.queue && config.queue->claim();
  return {std::move(response), [queue = config.queue, first, r = std::move(r)]() mutable {
            if (first) queue->offer(std::move(r));
          }};
}

}  // namespace

bool resultQueue::claim() {
  std::lock_guard lock(mu_);
  if (claimed_) return false;
  claimed_ = true;
  return true;
}

bool resultQueue::offer(result r) {
  {
    std::lock_guard lock(mu_);
    if (slot_) return false;
    slot_ = std::move(r);
  }
  cv_.notify_all();
  return true;
}

std::optional<result> resultQueue::take(const util::Context& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (slot_) {
      result r = std::move(*slot_);
      slot_.reset();
      claimed_ = false;
      return r;
    }
    if (ctx.Done()) return std::nullopt;
    // The context cannot wake this wait, so look at it again every so often (and exactly
    // at its deadline).
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    if (auto deadline = ctx.Deadline(); deadline && *deadline < until) until = *deadline;
    cv_.wait_until(lock, until);
  }
}

bool stateEqual(std::string_view got, std::string_view want) {
  if (got.size() != want.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    diff |= static_cast<unsigned char>(got[i] ^ want[i]);
  }
  return diff == 0;
}

httpReply handleCallback(const callbackConfig& config, const httpRequest& request) {
  util::QueryValues query = util::ParseQuery(request.rawQuery);
  if (!stateEqual(query.Get("state"), config.state)) {
    return Reply(config, plainTextResponse(400, "state mismatch"),
                 {"", util::Error("vantrel: callback state mismatch (possible hijack)")});
  }
  std::string key = query.Get("key");
  if (key.empty()) {
    return Reply(config, plainTextResponse(400, "missing key"),
                 {"", util::Error("vantrel: callback missing key")});
  }
  std::string location = config.base + "/cli/success";
  httpResponse redirect{302, {{"Location", location}}, ""};
  if (request.method == "GET" || request.method == "HEAD") {
    redirect.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    redirect.body = "<a href=\"" + HtmlEscape(location) + "\">Found</a>.\n\n";
  }
  return Reply(config, std::move(redirect), {std::move(key), std::nullopt});
}

httpReply routeCallback(const callbackConfig& config, const httpRequest& request) {
  if (request.path == "/callback") return handleCallback(config, request);
  return {plainTextResponse(404, "404 page not found"), nullptr};
}

}  // namespace authflow
