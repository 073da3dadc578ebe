// Signing in: the browser flow with its loopback callback, the pasted-key flow, and the
// requests behind both (key exchange, profile, revoke). Nothing here writes to the terminal
// except the default Status; callers save the session they get back.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "authfile/authfile.h"
#include "util/context.h"
#include "util/error.h"

namespace authflow {

// Every key the web front end hands out begins with this.
inline constexpr std::string_view kKeyPrefix = "vtk_";

// A piece of work run under a context.
using WaitFunc = std::function<util::Status(const util::Context&)>;

// How the browser sign-in shows its URL and waits.
class Status {
 public:
  virtual ~Status() = default;
  // Shows the sign-in URL to the user.
  virtual void ShowURL(const std::string& url) = 0;
  // Runs `fn` to completion while telling the user, with `message`, that the program is
  // waiting; returns what `fn` returns.
  virtual util::Status Wait(const util::Context& ctx, std::string_view message,
                            const WaitFunc& fn) = 0;
};

// The web front end's base URL: $VANTREL_WEB_URL without trailing "/" when that leaves
// something, otherwise the built-in origin. Read on every call.
std::string WebBase();

// Signs in through the user's browser: a one-shot HTTP listener on 127.0.0.1, the browser
// sent to "<base>/cli?port=<port>&state=<state>", and a wait of up to 300 seconds for the
// callback with the key, which is then exchanged for a session. `status` may be null (the
// URL then goes to standard error). The session is not saved.
util::Result<authfile::AuthFile> Login(const util::Context& ctx, Status* status);

// Signs in with a key the user pasted: trimmed, checked for the key prefix (nothing is sent
// otherwise), then exchanged within 300 seconds. The session is not saved.
util::Result<authfile::AuthFile> Manual(const util::Context& ctx, std::string_view key);

// Tells the web front end that `refreshToken` is no longer wanted. Any answer counts as
// success; an empty token sends nothing.
util::Status Revoke(const util::Context& ctx, const std::string& refreshToken);

}  // namespace authflow
