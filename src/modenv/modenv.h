// The module environment: which access token a dispatched module gets, and the variables
// that describe it. A personal token in VANTREL_TOKEN wins over the stored session.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "util/error.h"

namespace authfile {
struct AuthFile;
}

namespace modenv {

// The variables ("NAME=value") for a module about to be started.
// With VANTREL_TOKEN non-empty: VANTREL_ACCESS_TOKEN and VANTREL_CORE_VERSION, nothing read
// from disk. Otherwise the stored session, renewed when it expires within `margin`
// (authfile::Require), as the four variables of Build. Errors of the session (among them
// authfile::ErrNotSignedIn and ErrSessionExpired) pass through unchanged.
util::Result<std::vector<std::string>> Resolve(std::chrono::seconds margin,
                                               const std::string& coreVersion);

// The four variables of a stored session, in this order: VANTREL_ACCESS_TOKEN,
// VANTREL_TOKEN_EXPIRES_AT (UTC, RFC 3339, fraction cut off), VANTREL_AUTH_FILE
// (`authPath`), VANTREL_CORE_VERSION.
std::vector<std::string> Build(const std::string& authPath, const std::string& coreVersion,
                               const authfile::AuthFile& file);

}  // namespace modenv
