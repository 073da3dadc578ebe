#include <cstdio>
#include <memory>
#include <optional>

#include "authflow/authflow.h"
#include "authflow/callback.h"
#include "authflow/http_server.h"
#include "authflow/internal.h"
#include "browser/browser.h"
#include "platform/loopback.h"
#include "platform/random.h"
#include "platform/text_output.h"
#include "util/url.h"

namespace authflow {

std::function<util::Status(const std::string&)> openBrowser = browser::Open;

namespace {

// Shows the URL on standard error and waits without any display.
class defaultStatus : public Status {
 public:
  void ShowURL(const std::string& url) override {
    platform::WriteText(
        stderr, "Opening your browser to sign in. If it doesn't open, visit:\n  " + url + "\n");
  }
  util::Status Wait(const util::Context& ctx, std::string_view, const WaitFunc& fn) override {
    return fn(ctx);
  }
};

}  // namespace

util::Result<std::string> newNonce() {
  VT_TRY_ASSIGN(std::string bytes, platform::RandomBytes(32));
  return util::Base64URLEncode(bytes);
}

util::Result<authfile::AuthFile> Login(const util::Context& ctx, Status* status) {
  defaultStatus fallback;
  if (status == nullptr) status = &fallback;

  VT_TRY_ASSIGN(std::string state, newNonce());

  auto listened = platform::LoopbackListener::Listen();
  if (!listened) {
    return util::Fail(
        util::Error::Wrap("vantrel: opening loopback listener: ", std::move(listened).error()));
  }
  platform::LoopbackListener listener = std::move(*listened);
  const uint16_t port = listener.port();
  const std::string base = WebBase();

  auto queue = std::make_shared<resultQueue>();
  const callbackConfig config{state, base, queue};
  // Declared after the listener, so it is stopped first on every way out; stopping drops
  // open connections at once and waits for nothing else.
  httpServer server(
      listener, [config](const httpRequest& request) { return routeCallback(config, request); });

  const std::string url =
      base + "/cli?port=" + std::to_string(port) + "&state=" + util::QueryEscape(state);
  status->ShowURL(url);
  (void)openBrowser(url);  // the URL shown above still serves when the browser cannot start

  std::string key;
  util::Status waited =
      status->Wait(ctx, "Waiting for browser sign-in", [&](const util::Context& parent) {
        util::Context limited = parent.WithTimeout(kLoginWait);
        std::optional<result> got = queue->take(limited);
        if (!got) return util::Status(util::Fail("vantrel: login timed out or was cancelled"));
        if (got->err) return util::Status(util::Fail(*got->err));
        key = std::move(got->key);
        return util::Status();
      });
  if (!waited) return util::Fail(std::move(waited).error());

  // The server stays up while the key is exchanged; the destructors close it, then the
  // listener.
  return complete(ctx, base, key);
}

}  // namespace authflow
