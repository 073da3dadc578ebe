// vantrel-clock: a demo module that needs no network. It tells how long the access token that
// the core handed it stays valid, from VANTREL_TOKEN_EXPIRES_AT (absent with a personal
// token).
//
// Exit statuses: 0 shown; 1 the expiry is not a UTC RFC 3339 time; 5 the core is older than
// REQUIRES_CORE.
#include <chrono>
#include <cstdio>
#include <string>

#include "module_support.h"

namespace {

// "2026-09-11T19:27:15Z" as a point in time, or false.
bool ParseUTC(const std::string& s, std::chrono::sys_seconds* out) {
  int y, mo, d, h, mi, se;
  char z = 0;
  if (s.size() != 20 ||
      std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 ||
      z != 'Z') {
    return false;
  }
  std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(mo),
                                   std::chrono::day(d)};
  if (!date.ok()) return false;
  *out = std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(mi) +
         std::chrono::seconds(se);
  return true;
}

}  // namespace

int main() {
  if (int status = demo::CheckCoreVersion("clock " MODULE_VERSION, REQUIRES_CORE)) return status;
  std::printf("vantrel-clock %s\n", MODULE_VERSION);
  const std::string expires = demo::Env("VANTREL_TOKEN_EXPIRES_AT");
  if (expires.empty()) {
    std::printf(
        "No expiry was handed over (a personal token): its lifetime is the service's to know.\n");
    return 0;
  }
  std::chrono::sys_seconds at;
  if (!ParseUTC(expires, &at)) {
    std::fprintf(stderr, "clock: VANTREL_TOKEN_EXPIRES_AT is not a UTC time: %s\n",
                 expires.c_str());
    return 1;
  }
  auto left =
      std::chrono::duration_cast<std::chrono::seconds>(at - std::chrono::system_clock::now());
  if (left.count() <= 0) {
    std::printf("The access token expired at %s.\n", expires.c_str());
  } else {
    std::printf("The access token is valid until %s, %lld min %lld s from now.\n", expires.c_str(),
                static_cast<long long>(left.count() / 60),
                static_cast<long long>(left.count() % 60));
  }
  return 0;
}
