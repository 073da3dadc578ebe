// The web front end's sign-in page as a person sees it, on top of the sign-in routes:
// "/cli?port=P&state=S" is an HTML page with a "Sign in" button; pressing it posts to
// "/cli/approve", which issues a fresh key (SigninRoutes::IssueKey) and sends the browser to
// http://127.0.0.1:P/callback?state=S&key=K. The success page "/cli/success" says that the
// terminal can be used again.
//
// The callback always goes to the loopback address: the page never sends a key anywhere else,
// whatever the query says. A port that is not a number from 1 to 65535, or a missing state,
// gets a 400 page and no key.
#pragma once

#include "local_service.h"
#include "signin_routes.h"

namespace testsupport {

// Registers "/cli", "/cli/approve" and "/cli/success", replacing those of `signin` (the
// routes keep a copy of `signin`, which shares its records).
void AddSigninPage(LocalService& service, const SigninRoutes& signin, const SigninUser& user = {});

}  // namespace testsupport
