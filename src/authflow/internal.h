// Pieces of the sign-in flows that tests reach directly.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "authflow/authflow.h"

namespace authflow {

// How long the browser flow waits for its callback.
inline constexpr auto kLoginWait = std::chrono::seconds(300);
// How long a pasted key's exchange and profile request may take together.
inline constexpr auto kManualLimit = std::chrono::seconds(300);
// How long the profile request inside complete may take.
inline constexpr auto kProfileLimit = std::chrono::seconds(20);
// Answer bodies are read up to this many bytes.
inline constexpr size_t kMaxBody = 1 << 20;

// 32 secure random bytes as base64url without padding: 43 characters of A-Z a-z 0-9 - _.
util::Result<std::string> newNonce();

// Opens the sign-in URL; browser::Open unless a test replaced it.
extern std::function<util::Status(const std::string&)> openBrowser;

// Turns a key into a session: the exchange, then the profile (whose failure is dropped).
util::Result<authfile::AuthFile> complete(const util::Context& ctx, const std::string& base,
                                          const std::string& key);
// POST <base>/cli-api/exchange {"key":...}.
util::Result<authfile::TokenResponse> exchangeKey(const util::Context& ctx, const std::string& base,
                                                  const std::string& key);
// GET <identity API>/id/user/profile/info with the access token.
util::Result<authfile::Profile> fetchProfile(const util::Context& ctx,
                                             const std::string& accessToken);

}  // namespace authflow
