/*
 * Gives the web base URL: VANTREL_WEB_URL without trailing slashes, or the build's origin when
 * that leaves nothing.
 */
#include "authflow/authflow.h"
#include "build_info.h"
#include "platform/env.h"

namespace authflow {

std::string WebBase() {
  std::string base = platform::GetenvOr("VANTREL_WEB_URL");
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return build_info::kWebOrigin;
  return base;
}

}  // namespace authflow
