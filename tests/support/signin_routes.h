// The sign-in side of the local service: the web front end's sign-in page "/cli" and success
// page "/cli/success", its key exchange "/cli-api/exchange" and revoke "/cli-api/revoke", and
// the identity API's profile endpoint "/id/user/profile/info", all on one LocalService.
//
//   testsupport::LocalService service;
//   testsupport::SigninRoutes signin(service);
//   // VANTREL_WEB_URL and VANTREL_API_URL = service.url()
//   std::string key = signin.IssueKey();   // a key the exchange accepts once
//
// "/cli" signs the test user in at once: it issues a fresh key and redirects the browser to
// http://127.0.0.1:<port>/callback?state=<state>&key=<key>. The exchange answers a known key
// with fresh tokens "vat_<random>" and "vrt_<random>"; the profile endpoint answers a known
// access token with the user. A test changes any route afterwards with service.handle().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "local_service.h"

namespace testsupport {

struct SigninUser {
  std::string id = "usr_42";
  std::string email = "ada@example.com";
  std::string first_name = "Ada";
  std::string last_name = "Lovelace";
};

class SigninRoutes {
 public:
  explicit SigninRoutes(LocalService& service, SigninUser user = {});

  // A new key that the exchange accepts once.
  std::string IssueKey();
  // Keys handed out so far (by IssueKey and by the sign-in page), in order.
  std::vector<std::string> IssuedKeys() const;
  // Access and refresh tokens handed out by the exchange, in order.
  std::vector<std::string> AccessTokens() const;
  std::vector<std::string> RefreshTokens() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
