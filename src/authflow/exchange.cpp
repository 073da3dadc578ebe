#include <nlohmann/json.hpp>

#include "authflow/authflow.h"
#include "authflow/internal.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/quote.h"

namespace authflow {

util::Result<authfile::TokenResponse> exchangeKey(const util::Context& ctx, const std::string& base,
                                                  const std::string& key) {
  util::Json body = util::Json::object();
  body["key"] = key;
  platform::http::Request request;
  request.method = "POST";
  request.url = base + "/cli-api/exchange";
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = util::WriteJsonCompact(body);
  request.redirects = platform::http::Redirects::kSameOrigin;  // the key is a secret

  auto response = platform::http::Do(ctx, request, kMaxBody);
  if (!response) {
    return util::Fail(util::Error::Wrap("vantrel: exchanging key: ", std::move(response).error()));
  }

  // Read tolerantly: a body that is not JSON leaves every member empty, and a member of the
  // wrong type is skipped while the others are still read.
  util::JsonReader answer;
  if (auto parsed = util::JsonReader::Parse(response->body)) answer = *parsed;
  if (response->status_code == 200 && answer.Bool("success")) {
    authfile::TokenResponse tokens;
    tokens.TokenType = answer.String("token_type");
    tokens.AccessToken = answer.String("access_token");
    tokens.RefreshToken = answer.String("refresh_token");
    return tokens;
  }
  std::string detail = answer.String("error");
  if (detail.empty()) detail = std::string(util::Trim(response->body));
  // The status text and the detail are the server's: an HTML page may stand in the detail.
  return util::Fail("vantrel: key exchange failed (" + util::EscapeNonPrintable(response->status) +
                    "): " + util::EscapeNonPrintable(detail));
}

util::Result<authfile::Profile> fetchProfile(const util::Context& ctx,
                                             const std::string& accessToken) {
  platform::http::Request request;
  request.method = "GET";
  request.url = authfile::APIBase() + "/id/user/profile/info";
  request.headers = {{"Authorization", "Bearer " + accessToken},
                     {"Accept-Language", "en"},
                     {"Accept", "application/json"}};
  request.redirects = platform::http::Redirects::kSameOrigin;  // the bearer token is a secret

  VT_TRY_ASSIGN(platform::http::Response response, platform::http::Do(ctx, request, kMaxBody));
  if (response.status_code != 200) {
    return util::Fail("vantrel: profile request failed (" +
                      util::EscapeNonPrintable(response.status) + ")");
  }
  VT_TRY_ASSIGN(util::JsonReader envelope, util::JsonReader::Parse(response.body));
  util::JsonReader payload = envelope.Object("payload");
  util::JsonReader user = payload.Object("user");
  authfile::Profile profile;
  profile.ID = payload.String("id");
  profile.Email = payload.Object("primaryIdentifier").String("value");
  profile.Name = std::string(util::Trim(user.String("fName") + " " + user.String("lName")));
  VT_TRY(envelope.Check());
  return profile;
}

util::Result<authfile::AuthFile> complete(const util::Context& ctx, const std::string& base,
                                          const std::string& key) {
  VT_TRY_ASSIGN(authfile::TokenResponse tokens, exchangeKey(ctx, base, key));
  authfile::AuthFile session;
  session.Apply(platform::Now(), tokens);
  // The profile only decorates the session: without it, signing in still succeeds.
  if (auto profile = fetchProfile(ctx.WithTimeout(kProfileLimit), session.AccessToken)) {
    session.Profile = std::move(*profile);
  }
  return session;
}

util::Result<authfile::AuthFile> Manual(const util::Context& ctx, std::string_view key) {
  std::string trimmed(util::Trim(key));
  if (!trimmed.starts_with(kKeyPrefix)) {
    return util::Fail("vantrel: expected a key starting with " + std::string(kKeyPrefix));
  }
  return complete(ctx.WithTimeout(kManualLimit), WebBase(), trimmed);
}

util::Status Revoke(const util::Context& ctx, const std::string& refreshToken) {
  if (refreshToken.empty()) return {};
  util::Json body = util::Json::object();
  body["refresh_token"] = refreshToken;
  platform::http::Request request;
  request.method = "POST";
  request.url = WebBase() + "/cli-api/revoke";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = util::WriteJsonCompact(body);
  request.redirects = platform::http::Redirects::kSameOrigin;  // the refresh token is a secret
  // Any answer will do; its body is not read.
  VT_TRY(platform::http::Do(ctx, request, 0));
  return {};
}

}  // namespace authflow
