// vantrel-hello: a demo module. It greets the signed-in user by asking the identity API's
// profile endpoint with the access token that the core handed it, and shows the module
// contract's variables (the token masked) and its arguments.
//
// Exit statuses: 0 greeted; 1 the profile could not be had; 5 the core is older than
// REQUIRES_CORE.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "module_support.h"

int main(int argc, char** argv) {
  if (int status = demo::CheckCoreVersion("hello " MODULE_VERSION, REQUIRES_CORE)) return status;
  std::printf("vantrel-hello %s\n", MODULE_VERSION);

  std::string api = demo::Env("VANTREL_API_URL");
  while (!api.empty() && api.back() == '/') api.pop_back();
  const std::string token = demo::Env("VANTREL_ACCESS_TOKEN");
  int status = 0;
  if (api.empty()) {
    std::fprintf(stderr,
                 "hello: VANTREL_API_URL is not set; this demo module talks only to the "
                 "local development service\n");
    status = 1;
  } else {
    demo::HttpAnswer answer = demo::HttpGet(
        api + "/id/user/profile/info",
        {"Authorization: Bearer " + token, "Accept: application/json", "Accept-Language: en"});
    if (!answer.error.empty()) {
      std::fprintf(stderr, "hello: profile request failed: %s\n", answer.error.c_str());
      status = 1;
    } else if (answer.status != 200) {
      std::fprintf(stderr, "hello: the service refused the access token (status %d)\n",
                   answer.status);
      status = 1;
    } else {
      auto doc = nlohmann::json::parse(answer.body, nullptr, false);
      const auto& payload = doc.is_object() ? doc.value("payload", nlohmann::json::object())
                                            : nlohmann::json::object();
      const auto user = payload.value("user", nlohmann::json::object());
      const auto id = payload.value("primaryIdentifier", nlohmann::json::object());
      std::string name = user.value("fName", "") + " " + user.value("lName", "");
      std::printf("Hello, %s <%s>!\n", name.c_str(), id.value("value", "").c_str());
    }
  }

  demo::PrintContract();
  std::printf("Arguments:");
  for (int i = 1; i < argc; ++i) std::printf(" [%s]", argv[i]);
  std::printf(argc > 1 ? "\n" : " (none)\n");
  return status;
}
