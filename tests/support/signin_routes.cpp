/*
 * Implements the sign-in routes over one State shared through a shared_ptr. The constructor's
 * handlers each capture that pointer, so the handlers and every copy of SigninRoutes see the same
 * keys and tokens. Keys come from NewKey, via "/cli" or IssueKey, and are recorded both in order
 * and in the set of unused keys. "/cli-api/exchange" takes a key out of that set and mints an
 * access and refresh token pair. "/id/user/profile/info" accepts any access token minted so far.
 * One mutex guards the lists, the set and the generator.
 */
#include "signin_routes.h"

#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

namespace testsupport {

struct SigninRoutes::State {
  SigninUser user;
  mutable std::mutex mu;
  std::vector<std::string> keys;
  // A key leaves this set when it is exchanged, which makes each key usable once, while `keys`
  // keeps every key for IssuedKeys.
  std::set<std::string> unused_keys;
  std::vector<std::string> access_tokens;
  std::vector<std::string> refresh_tokens;
  // Seeded from random_device, so keys and tokens differ between runs.
  std::mt19937_64 rng{std::random_device{}()};

  // Every caller holds mu, which also covers rng. The result is the prefix plus 24 characters from
  // the 36-character alphabet; the "- 1" leaves out the terminating NUL.
  std::string Random(const std::string& prefix) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s = prefix;
    for (int i = 0; i < 24; ++i) s += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return s;
  }
  std::string NewKey() {
    std::lock_guard lock(mu);
    std::string key = Random("vtk_");
    keys.push_back(key);
    unused_keys.insert(key);
    return key;
  }
};

namespace {

Reply Json(int status, const nlohmann::json& body) { return Reply{status, body.dump()}; }

}  // namespace

SigninRoutes::SigninRoutes(LocalService& service, SigninUser user)
    : state_(std::make_shared<State>()) {
  state_->user = std::move(user);
  // The lambdas hold their own pointer, so State lives as long as the handlers do, even after this
  // object is gone.
  auto state = state_;

  service.handle("GET", "/cli", [state](const RecordedRequest& req) {
    std::string port = req.Query("port");
    // The port is put in as given, while state and key are percent-encoded for the query.
    std::string location = "http://127.0.0.1:" + port + "/callback?state=" +
                           httplib::detail::encode_query_param(req.Query("state")) +
                           "&key=" + httplib::detail::encode_query_param(state->NewKey());
    // Redirects straight to the callback with no page in between, so a browser is signed in at
    // once.
    return Reply{302,
                 "<a href=\"/callback\">Found</a>.\n",
                 "text/html; charset=utf-8",
                 {{"Location", location}}};
  });

  service.handle("GET", "/cli/success", [](const RecordedRequest&) {
    return Reply{200, "<html><body>Signed in. You can close this tab.</body></html>\n",
                 "text/html; charset=utf-8"};
  });

  service.handle("POST", "/cli-api/exchange", [state](const RecordedRequest& req) {
    // The third argument false turns off exceptions: malformed JSON yields a discarded value. Any
    // missing or non-string key becomes "", which is never in unused_keys.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::string key = body.is_object() && body.contains("key") && body["key"].is_string()
                          ? body["key"].get<std::string>()
                          : "";
    std::lock_guard lock(state->mu);
    // erase returns 0 for an unknown or already exchanged key, so a second exchange of the same
    // key gets 401.
    if (state->unused_keys.erase(key) == 0) {
      return Json(401, {{"success", false}, {"error", "invalid or expired key"}});
    }
    std::string access = state->Random("vat_");
    std::string refresh = state->Random("vrt_");
    state->access_tokens.push_back(access);
    state->refresh_tokens.push_back(refresh);
    return Json(200, {{"success", true},
                      {"token_type", "Bearer"},
                      {"access_token", access},
                      {"refresh_token", refresh},
                      {"refresh_url", "/id/auth/oauth/token"}});
  });

  // Always succeeds and changes nothing, so tokens stay valid for the profile endpoint.
  service.handle("POST", "/cli-api/revoke", [](const RecordedRequest&) {
    return Json(200, {{"success", true}});
  });

  service.handle("GET", "/id/user/profile/info", [state](const RecordedRequest& req) {
    std::string auth = req.Header("Authorization");
    std::lock_guard lock(state->mu);
    // The header must equal "Bearer " followed by a minted token exactly; any other scheme or
    // spacing gets 401.
    bool known = std::any_of(state->access_tokens.begin(), state->access_tokens.end(),
                             [&](const std::string& t) { return auth == "Bearer " + t; });
    if (!known) return Json(401, {{"success", false}});
    const SigninUser& u = state->user;
    return Json(200, {{"success", true},
                      {"payload",
                       {{"id", u.id},
                        {"primaryIdentifier", {{"type", "email"}, {"value", u.email}}},
                        {"user", {{"fName", u.first_name}, {"lName", u.last_name}}}}}});
  });
}

// Shares NewKey with "/cli", so both sources land in the same ordered list and unused set.
std::string SigninRoutes::IssueKey() { return state_->NewKey(); }

// Returns a copy taken under the lock, so a test can read it while handlers run.
std::vector<std::string> SigninRoutes::IssuedKeys() const {
  std::lock_guard lock(state_->mu);
  return state_->keys;
}

std::vector<std::string> SigninRoutes::AccessTokens() const {
  std::lock_guard lock(state_->mu);
  return state_->access_tokens;
}

std::vector<std::string> SigninRoutes::RefreshTokens() const {
  std::lock_guard lock(state_->mu);
  return state_->refresh_tokens;
}

}  // namespace testsupport
