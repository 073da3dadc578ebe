// The stored session: the record AuthFile, its file auth.json, where that file lives, how a
// token answer is folded into it, and how it is renewed against the identity API's token
// endpoint. Depends on no other namespace of the program besides util and platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "util/error.h"
#include "util/time.h"

namespace authfile {

// Who is signed in.
struct Profile {
  std::string ID;
  std::string Email;
  std::string Name;

  friend bool operator==(const Profile&, const Profile&) = default;
};

// A successful answer of the token endpoint.
struct TokenResponse {
  std::string AccessToken;
  std::string RefreshToken;  // empty: keep the old one
  std::string Scope;         // empty: keep the old one
  std::string TokenType;     // empty: "Bearer"
  int64_t ExpiresIn = 0;     // seconds; 0 or negative: none given
  int64_t RefreshTokenExpiresIn = 0;
};

// The stored session, a plain value. Fields are in the order of the file's keys.
struct AuthFile {
  std::string TokenType;
  std::string AccessToken;   // empty: no usable session
  std::string RefreshToken;  // empty: the session cannot be renewed
  util::Time AccessExpiresAt;
  util::Time RefreshExpiresAt;  // shown to the user; not consulted by the refresh
  std::string Scope;
  authfile::Profile Profile;
  util::Time ObtainedAt;

  // Folds a token answer received at `now` into the record; the profile is left alone.
  // Without lifetimes the access token counts for one hour and the refresh token for 24.
  void Apply(const util::Time& now, const TokenResponse& response);

  // True when the access token is non-empty and stays valid for longer than `margin` from
  // now (strictly: it expires after now + margin).
  bool AccessValid(std::chrono::nanoseconds margin) const;
  // The same test against a given instant instead of the clock.
  bool AccessValidAt(const util::Time& now, std::chrono::nanoseconds margin) const;

  friend bool operator==(const AuthFile&, const AuthFile&) = default;
};

// The outcome of reading the credential file. A missing file is not an error: found is
// false and error is empty. On any error the record is empty and found is false.
struct LoadResult {
  AuthFile file;
  bool found = false;
  std::optional<util::Error> error;
};

// $VANTREL_AUTH_FILE exactly as given when non-empty, otherwise auth.json in the
// configuration directory (platform::VantrelConfigDir()).
util::Result<std::string> DefaultPath();

LoadResult Load();
LoadResult LoadFrom(const std::string& path);

// Replaces the credential file whole: mode 0600, its directory created with 0700, written
// through a flushed temporary file ".auth-<random>.json.tmp" and a rename, so that a failed
// save leaves the previous file intact and no temporary file behind.
util::Status Save(const AuthFile& file);
util::Status SaveTo(const std::string& path, const AuthFile& file);

// The file's exact text: the eight keys in order, two-blank indentation, no final line
// break. Fails only for a time whose year lies outside 0..9999.
util::Result<std::string> Encode(const AuthFile& file);
// Reads a credential file's text tolerantly (unknown keys ignored, key case ignored, missing
// keys empty); a time must be an RFC 3339 string.
util::Result<AuthFile> Decode(std::string_view bytes);

// The identity API's base URL: $VANTREL_API_URL with every trailing "/" removed when that
// leaves something,
// otherwise the built-in origin. Serves the token endpoint here and the profile request of
// sign-in.
std::string APIBase();
// APIBase() + "/id/auth/oauth/token".
std::string TokenEndpoint();

// "vantrel: not signed in, run `vantrel auth login`"; recognise with util::Is.
const util::Error& ErrNotSignedIn();
// "vantrel: session expired, run `vantrel auth login`"; recognise with util::Is.
const util::Error& ErrSessionExpired();

// Loads the session and, when its access token does not stay valid for `margin`, renews it
// at the token endpoint and saves the result. Renewals are serialised across processes by a
// lock file beside the credential file (".auth.json.lock" for "auth.json"); after the wait
// the file is read again, and a session that another process renewed meanwhile is used
// without a request. A load error or a missing file comes back as Load gave it. A failed
// renewal returns the loaded record (found) with the error; a renewal whose save failed
// returns the renewed record with the save error.
LoadResult RefreshIfExpired(std::chrono::nanoseconds margin);

// A session whose access token can be used now: valid for `margin`, just renewed, or still
// valid at this moment after a renewal failed for a reason other than an expired session.
// Fails with ErrNotSignedIn, ErrSessionExpired, or "vantrel: token refresh failed: <cause>".
util::Result<AuthFile> Require(std::chrono::nanoseconds margin);

}  // namespace authfile
