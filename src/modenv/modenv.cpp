#include "modenv/modenv.h"

#include "authfile/authfile.h"
#include "platform/env.h"
#include "util/time.h"

namespace modenv {

util::Result<std::vector<std::string>> Resolve(std::chrono::seconds margin,
                                               const std::string& coreVersion) {
  // A personal token is used as it is; neither the credential file nor the network is
  // consulted.
  if (std::string token = platform::GetenvOr("VANTREL_TOKEN"); !token.empty()) {
    return std::vector<std::string>{"VANTREL_ACCESS_TOKEN=" + token,
                                    "VANTREL_CORE_VERSION=" + coreVersion};
  }
  VT_TRY_ASSIGN(authfile::AuthFile file, authfile::Require(margin));
  VT_TRY_ASSIGN(std::string path, authfile::DefaultPath());
  return Build(path, coreVersion, file);
}

std::vector<std::string> Build(const std::string& authPath, const std::string& coreVersion,
                               const authfile::AuthFile& file) {
  // Formatting fails only for a year outside 0..9999, which no session the server hands
  // out has; the module then gets an empty expiry rather than no run at all.
  std::string expires = util::FormatRFC3339(file.AccessExpiresAt.UTC()).value_or("");
  return {
      "VANTREL_ACCESS_TOKEN=" + file.AccessToken,
      "VANTREL_TOKEN_EXPIRES_AT=" + expires,
      "VANTREL_AUTH_FILE=" + authPath,
      "VANTREL_CORE_VERSION=" + coreVersion,
  };
}

}  // namespace modenv
