#include "authfile/authfile.h"
#include "platform/clock.h"

namespace authfile {
namespace {

// A lifetime in whole seconds as a duration. Lifetimes beyond a century are cut to one: the
// server's number comes from outside and must not overflow the nanosecond arithmetic.
std::chrono::nanoseconds Lifetime(int64_t seconds) {
  constexpr int64_t kMaxSeconds = int64_t{100} * 366 * 24 * 3600;
  return std::chrono::seconds(seconds < kMaxSeconds ? seconds : kMaxSeconds);
}

}  // namespace

void AuthFile::Apply(const util::Time& now, const TokenResponse& response) {
  TokenType = response.TokenType.empty() ? "Bearer" : response.TokenType;
  AccessToken = response.AccessToken;
  if (!response.RefreshToken.empty()) RefreshToken = response.RefreshToken;
  if (!response.Scope.empty()) Scope = response.Scope;
  ObtainedAt = now;
  AccessExpiresAt = now.Add(Lifetime(response.ExpiresIn > 0 ? response.ExpiresIn : 3600));
  RefreshExpiresAt = now.Add(
      Lifetime(response.RefreshTokenExpiresIn > 0 ? response.RefreshTokenExpiresIn : 86400));
}

bool AuthFile::AccessValidAt(const util::Time& now, std::chrono::nanoseconds margin) const {
  return !AccessToken.empty() && now.Add(margin) < AccessExpiresAt;
}

bool AuthFile::AccessValid(std::chrono::nanoseconds margin) const {
  return AccessValidAt(platform::NowUtc(), margin);
}

}  // namespace authfile
