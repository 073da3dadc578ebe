// Session lifetimes on top of the sign-in routes: the identity API's token endpoint
// "/id/auth/oauth/token" (refresh grants), a profile endpoint "/id/user/profile/info" that
// accepts only live access tokens, and a revoke "/cli-api/revoke" that really ends a refresh
// token. Used by the development service so that tokens expire and renewal happens for real.
//
//   testsupport::LocalService service;
//   testsupport::SigninRoutes signin(service);
//   testsupport::TokenRoutes tokens(service, signin, {.access = std::chrono::seconds(30)});
//
// Tokens handed out by the key exchange carry no lifetime in its answer, so a client assumes
// one hour (access) and 24 hours (refresh); they are honoured for exactly that long, counted
// from the first time this class sees them. Tokens from a refresh grant live as long as
// `TokenLifetimes` says, and the answer carries those lifetimes. The refresh token is kept
// across renewals, unless `rotate` is set: then each refresh grant answers with a new refresh
// token and ends the one it used, as many identity services do, so that a second renewal with
// the same token fails with "invalid_grant".
#pragma once

#include <chrono>
#include <memory>

#include "local_service.h"
#include "signin_routes.h"

namespace testsupport {

struct TokenLifetimes {
  std::chrono::seconds access{3600};
  std::chrono::seconds refresh{86400};
  bool rotate = false;  // refresh tokens are single-use
};

class TokenRoutes {
 public:
  // Registers the three routes, replacing the profile and revoke routes of `signin`.
  TokenRoutes(LocalService& service, const SigninRoutes& signin, TokenLifetimes lifetimes = {},
              SigninUser user = {});

  // Refresh grants answered with new tokens so far, and those refused with "invalid_grant".
  int Renewals() const;
  int Refusals() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
