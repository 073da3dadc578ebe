#include "authfile/authfile.h"
#include "build_info.h"
#include "platform/env.h"
#include "platform/path.h"

namespace authfile {

util::Result<std::string> DefaultPath() {
  if (std::string path = platform::GetenvOr("VANTREL_AUTH_FILE"); !path.empty()) return path;
  // The configuration directory of config::Dir, from the platform's rule, because this
  // namespace depends on no other.
  VT_TRY_ASSIGN(std::string dir, platform::VantrelConfigDir());
  return platform::JoinPath({dir, "auth.json"});
}

std::string APIBase() {
  // Like the web front end's base: every trailing "/" removed, the built-in origin when
  // nothing is left.
  std::string base = platform::GetenvOr("VANTREL_API_URL");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.empty() ? std::string(build_info::kApiOrigin) : base;
}

std::string TokenEndpoint() { return APIBase() + "/id/auth/oauth/token"; }

}  // namespace authfile
