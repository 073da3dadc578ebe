// Renewing the session at the identity API's token endpoint.
#include "authfile/authfile.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/http.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/quote.h"
#include "util/url.h"

namespace authfile {
namespace {

util::Result<TokenResponse> DecodeTokenResponse(std::string_view body) {
  VT_TRY_ASSIGN(util::JsonReader r, util::JsonReader::Parse(body));
  TokenResponse response;
  response.AccessToken = r.String("access_token");
  response.RefreshToken = r.String("refresh_token");
  response.Scope = r.String("scope");
  response.TokenType = r.String("token_type");
  response.ExpiresIn = r.Int("expires_in");
  response.RefreshTokenExpiresIn = r.Int("refresh_token_expires_in");
  VT_TRY(r.Check());
  return response;
}

// The "error" member of a failure answer, or "" when the body holds none.
std::string ErrorCode(std::string_view body) {
  auto r = util::JsonReader::Parse(body);
  return r ? r->String("error") : "";
}

// Posts a refresh grant with the record's refresh token and folds a successful answer into
// a copy of the record. The caller keeps `file` on failure.
util::Result<AuthFile> refresh(const AuthFile& file) {
  if (file.RefreshToken.empty()) return util::Fail(ErrSessionExpired());

  platform::http::Request request{
      .method = "POST",
      .url = TokenEndpoint(),
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                  {"Accept", "application/json"}},
      .body =
          util::FormEncode({{"grant_type", "refresh_token"}, {"refresh_token", file.RefreshToken}}),
      // The refresh token goes to the token endpoint's origin and nowhere else.
      .redirects = platform::http::Redirects::kSameOrigin,
  };
  // No deadline of its own: the client has no overall time limit.
  VT_TRY_ASSIGN(platform::http::Response response,
                platform::http::Do(util::Context::Background(), request, platform::http::kMaxBody));

  if (response.status_code == 200) {
    auto decoded = DecodeTokenResponse(response.body);
    if (!decoded) {
      return util::Fail(util::Error::Wrap("vantrel: decoding refresh response: ", decoded.error()));
    }
    AuthFile renewed = file;
    renewed.Apply(platform::Now(), *decoded);
    return renewed;
  }
  if (ErrorCode(response.body) == "invalid_grant") return util::Fail(ErrSessionExpired());
  return util::Fail("vantrel: token refresh failed (" + util::EscapeNonPrintable(response.status) +
                    "): " + util::EscapeNonPrintable(util::Trim(response.body)));
}

}  // namespace

LoadResult RefreshIfExpired(std::chrono::nanoseconds margin) {
  auto path = DefaultPath();
  if (!path) return {.error = std::move(path).error()};
  LoadResult loaded = LoadFrom(*path);
  if (loaded.error || !loaded.found) return loaded;
  if (loaded.file.AccessValid(margin)) return loaded;

  // One renewal at a time across processes: with a token endpoint that rotates refresh
  // tokens, a second renewal with the same token would fail and end the session. Whoever
  // waited reads the file again and takes a session renewed meanwhile. Without a lock file
  // (a directory that cannot be written) the renewal goes on alone, as its save would fail too.
  auto lock =
      platform::FileLock::Acquire(util::Context::Background(), platform::LockFileFor(*path));
  if (lock) {
    loaded = LoadFrom(*path);
    if (loaded.error || !loaded.found) return loaded;
    if (loaded.file.AccessValid(margin)) return loaded;
  }

  auto renewed = refresh(loaded.file);
  if (!renewed) return {.file = loaded.file, .found = true, .error = renewed.error()};
  // The renewed record is returned even when it could not be stored.
  util::Status saved = SaveTo(*path, *renewed);
  LoadResult result{.file = std::move(*renewed), .found = true};
  if (!saved) result.error = std::move(saved).error();
  return result;
}

util::Result<AuthFile> Require(std::chrono::nanoseconds margin) {
  LoadResult r = RefreshIfExpired(margin);
  // A damaged or unreadable file counts as no session; its error is not shown.
  if (!r.found) return util::Fail(ErrNotSignedIn());
  if (r.error) {
    if (util::Is(*r.error, ErrSessionExpired())) return util::Fail(std::move(*r.error));
    // The renewal or its storing failed, but the token in hand still works right now.
    if (r.file.AccessValid(std::chrono::nanoseconds(0))) return r.file;
    return util::Fail(util::Error::Wrap("vantrel: token refresh failed: ", std::move(*r.error)));
  }
  if (r.file.AccessToken.empty()) return util::Fail(ErrNotSignedIn());
  return r.file;
}

}  // namespace authfile
