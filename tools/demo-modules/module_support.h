// What the demo modules share: the module contract's variables, the core-version check and a
// tiny HTTP GET for the local service.
#pragma once

#include <string>
#include <vector>

namespace demo {

// The variable's value, or "" when unset.
std::string Env(const char* name);

// The exit status by which a module tells the core that it is not compatible with it.
constexpr int kIncompatible = 5;

// When VANTREL_CORE_VERSION is older than `needed` (major, minor, patch; suffixes ignored),
// or missing, prints why on standard error and gives kIncompatible; otherwise 0.
int CheckCoreVersion(const std::string& module, const std::string& needed);

// The access token with all but its first four characters hidden: "vat_… (36 characters)".
std::string MaskToken(const std::string& token);

// Prints the module contract's variables as received, the token masked.
void PrintContract();

struct HttpAnswer {
  int status = 0;
  std::string body;
  std::string error;  // non-empty: no answer
};

// GET `url` with the extra header lines ("Name: value"). Only plain http to 127.0.0.1 is
// spoken: the demo modules talk to the local development service and nothing else.
HttpAnswer HttpGet(const std::string& url, const std::vector<std::string>& headers);

}  // namespace demo
