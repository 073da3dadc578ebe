/*
 * Adds refresh-grant, revoke and profile routes to a LocalService that keep real token lifetimes.
 * One shared State holds the token tables, the counters and a mutex. Each handler lambda holds its
 * own reference to that State, so the State lives as long as the service keeps the handlers. Every
 * handler first takes the mutex and then calls AdoptExchanged. That pulls in the tokens the
 * sign-in routes have handed out, so a token from the key exchange is known even if the first
 * request that uses it is a refresh, a revoke or a profile call.
 */
#include "token_routes.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/random.h"
#include "util/url.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// What a client assumes for tokens whose answer names no lifetime.
constexpr std::chrono::seconds kDefaultAccess{3600};
constexpr std::chrono::seconds kDefaultRefresh{86400};

Reply Json(int status, const nlohmann::json& body) { return Reply{status, body.dump()}; }

std::string NewToken(const std::string& prefix) {
  // 18 bytes is a multiple of three, so the base64url text is always 24 characters after the
  // prefix.
  auto bytes = platform::RandomBytes(18);
  if (!bytes) throw std::runtime_error(bytes.error().message());
  return prefix + util::Base64URLEncode(*bytes);
}

}  // namespace

struct TokenRoutes::State {
  explicit State(SigninRoutes s) : signin(std::move(s)) {}
  SigninRoutes signin;  // a copy: it shares the sign-in routes' records
  TokenLifetimes lifetimes;
  SigninUser user;
  std::mutex mu;
  // Expired tokens are never erased. Live compares their end of life against the clock on each
  // lookup.
  std::map<std::string, Clock::time_point> access;   // token -> end of life
  std::map<std::string, Clock::time_point> refresh;  // token -> end of life
  // These are indices into the sign-in routes' token lists: only entries past them are new.
  // Because a revoked refresh token is never visited again, it stays ended.
  size_t adopted_access = 0;
  size_t adopted_refresh = 0;
  int renewals = 0;
  int refusals = 0;

  // Takes in the tokens that the key exchange handed out since the last call. Caller holds mu.
  void AdoptExchanged() {
    const auto now = Clock::now();
    auto a = signin.AccessTokens();
    // Each token's default life starts when it is adopted here, not when the sign-in routes issued
    // it.
    for (; adopted_access < a.size(); ++adopted_access)
      access[a[adopted_access]] = now + kDefaultAccess;
    auto r = signin.RefreshTokens();
    for (; adopted_refresh < r.size(); ++adopted_refresh)
      refresh[r[adopted_refresh]] = now + kDefaultRefresh;
  }

  static bool Live(const std::map<std::string, Clock::time_point>& tokens, const std::string& t) {
    auto it = tokens.find(t);
    return it != tokens.end() && Clock::now() < it->second;
  }
};

TokenRoutes::TokenRoutes(LocalService& service, const SigninRoutes& signin,
                         TokenLifetimes lifetimes, SigninUser user)
    : state_(std::make_shared<State>(signin)) {
  state_->lifetimes = lifetimes;
  state_->user = std::move(user);
  auto state = state_;

  service.handle("POST", "/id/auth/oauth/token", [state](const RecordedRequest& req) {
    util::QueryValues form = util::ParseQuery(req.body);
    // A grant other than refresh_token is rejected before the lock is taken and is not counted as
    // a refusal.
    if (form.Get("grant_type") != "refresh_token") {
      return Json(400, {{"error", "unsupported_grant_type"}});
    }
    const std::string token = form.Get("refresh_token");
    std::lock_guard lock(state->mu);
    state->AdoptExchanged();
    // Both unknown and expired refresh tokens land here and are counted in Refusals.
    if (!State::Live(state->refresh, token)) {
      ++state->refusals;
      return Json(400, {{"error", "invalid_grant"}});
    }
    const auto now = Clock::now();
    std::string access = NewToken("vat_");
    state->access[access] = now + state->lifetimes.access;
    // The refresh token stays, or is replaced by one with the same end of life; the remaining
    // life is stated so the client keeps it right.
    const auto end = state->refresh[token];
    std::string refresh = token;
    if (state->lifetimes.rotate) {
      // The old token is erased, so a second grant with it fails the Live check and counts as a
      // refusal.
      state->refresh.erase(token);
      refresh = NewToken("vrt_");
      state->refresh[refresh] = end;
    }
    auto left = std::chrono::duration_cast<std::chrono::seconds>(end - now);
    ++state->renewals;
    return Json(200, {{"access_token", access},
                      {"refresh_token", refresh},
                      {"token_type", "Bearer"},
                      {"expires_in", state->lifetimes.access.count()},
                      {"refresh_token_expires_in", std::max<long long>(1, left.count())}});
  });

  service.handle("POST", "/cli-api/revoke", [state](const RecordedRequest& req) {
    // With exceptions turned off, a body that is not JSON is not an object, so nothing is erased;
    // the answer is still 200 with success.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::lock_guard lock(state->mu);
    state->AdoptExchanged();
    if (body.is_object() && body.contains("refresh_token") && body["refresh_token"].is_string()) {
      state->refresh.erase(body["refresh_token"].get<std::string>());
    }
    return Json(200, {{"success", true}});
  });

  service.handle("GET", "/id/user/profile/info", [state](const RecordedRequest& req) {
    const std::string auth = req.Header("Authorization");
    const std::string prefix = "Bearer ";
    std::lock_guard lock(state->mu);
    state->AdoptExchanged();
    // The header must begin with exactly "Bearer " (case-sensitive). The rest of it is looked up
    // as the access token.
    if (auth.rfind(prefix, 0) != 0 || !State::Live(state->access, auth.substr(prefix.size()))) {
      return Json(401, {{"success", false}, {"error", "invalid or expired access token"}});
    }
    const SigninUser& u = state->user;
    return Json(200, {{"success", true},
                      {"payload",
                       {{"id", u.id},
                        {"primaryIdentifier", {{"type", "email"}, {"value", u.email}}},
                        {"user", {{"fName", u.first_name}, {"lName", u.last_name}}}}}});
  });
}

int TokenRoutes::Renewals() const {
  // The counters are read under the same mutex the handlers use, so a request in progress never
  // leaves a half-updated count.
  std::lock_guard lock(state_->mu);
  return state_->renewals;
}

int TokenRoutes::Refusals() const {
  std::lock_guard lock(state_->mu);
  return state_->refusals;
}

}  // namespace testsupport
