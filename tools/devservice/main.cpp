// devservice: the local service of the tests as a program, for the demo and for trying
// vantrel by hand. It serves on 127.0.0.1 the web front end's sign-in pages, key exchange and
// revoke, the identity API (token endpoint with refresh grants, profile), and the registry,
// manifests and archives of a release directory read at start. At start it prints the three
// URL variables to export; then one line per request on standard error until it is stopped
// (SIGINT or SIGTERM).
//
//   devservice --releases DIR [--port N] [--access-ttl SECONDS] [--refresh-ttl SECONDS]
//              [--rotate-refresh]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <thread>

#include "publish.h"
#include "release_dir.h"
#include "support/local_service.h"
#include "support/module_site.h"
#include "support/signin_page.h"
#include "support/signin_routes.h"
#include "support/token_routes.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "usage: devservice --releases DIR [--port N] [--access-ttl SECONDS] [--refresh-ttl SECONDS]\n"
    "                  [--rotate-refresh]\n"
    "\n"
    "Serves sign-in, the identity API, the registry, manifests and archives on 127.0.0.1.\n"
    "  --releases DIR        release directory (modules/<module>/<version>.zip|.tar.gz, core/...)\n"
    "  --port N              port to listen on; 0 or absent: one the system chooses\n"
    "  --access-ttl SECONDS  lifetime of access tokens from the token endpoint (default 3600)\n"
    "  --refresh-ttl SECONDS lifetime of refresh tokens (default 86400)\n"
    "  --rotate-refresh      each refresh grant replaces the refresh token it used\n";

struct Options {
  std::string releases;
  int port = 0;
  long access_ttl = 3600;
  long refresh_ttl = 86400;
  bool rotate_refresh = false;
};

// A whole decimal number from `text` within [min, max], or false.
bool ParseNumber(const std::string& text, long min, long max, long* out) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *out = std::stol(text);
  return *out >= min && *out <= max;
}

// Gives 0 to go on, or the exit status.
int ParseArgs(int argc, char** argv, Options* opts) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (arg == "--rotate-refresh") {
      opts->rotate_refresh = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "devservice: %s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    const std::string value = argv[++i];
    long number = 0;
    if (arg == "--releases") {
      opts->releases = value;
    } else if (arg == "--port" && ParseNumber(value, 0, 65535, &number)) {
      opts->port = static_cast<int>(number);
    } else if (arg == "--access-ttl" && ParseNumber(value, 1, 100000000, &number)) {
      opts->access_ttl = number;
    } else if (arg == "--refresh-ttl" && ParseNumber(value, 1, 100000000, &number)) {
      opts->refresh_ttl = number;
    } else {
      std::fprintf(stderr, "devservice: bad argument %s %s\n%s", arg.c_str(), value.c_str(),
                   kUsage);
      return 2;
    }
  }
  if (opts->releases.empty()) {
    std::fprintf(stderr, "devservice: --releases is required\n%s", kUsage);
    return 2;
  }
  return 0;
}

std::string Clock() {
  std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", std::localtime(&now));
  return buf;
}

// Prints the requests received since the last call, one line each.
void LogRequests(const testsupport::LocalService& service, size_t* seen) {
  auto requests = service.requests();
  for (; *seen < requests.size(); ++*seen) {
    const auto& r = requests[*seen];
    const bool refresh = r.path == "/id/auth/oauth/token" &&
                         r.body.find("grant_type=refresh_token") != std::string::npos;
    const std::string note = refresh ? "  (refresh grant)" : "";
    std::fprintf(stderr, "%s %s %s%s\n", Clock().c_str(), r.method.c_str(), r.target.c_str(),
                 note.c_str());
  }
}

int Run(const Options& opts) {
  auto releases = devservice::ReadReleaseDir(opts.releases);
  if (!releases) {
    std::fprintf(stderr, "%s\n", releases.error().message().c_str());
    return 1;
  }
  testsupport::LocalService service(opts.port);
  testsupport::SigninUser user;
  testsupport::SigninRoutes signin(service, user);
  testsupport::TokenRoutes tokens(service, signin,
                                  {.access = std::chrono::seconds(opts.access_ttl),
                                   .refresh = std::chrono::seconds(opts.refresh_ttl),
                                   .rotate = opts.rotate_refresh},
                                  user);
  testsupport::AddSigninPage(service, signin, user);
  testsupport::ModuleSite site(service);
  if (auto published = devservice::Publish(site, *releases); !published) {
    std::fprintf(stderr, "%s\n", published.error().message().c_str());
    return 1;
  }

  const std::string url = service.url();
  std::printf(
      "export VANTREL_WEB_URL=%s\nexport VANTREL_API_URL=%s\nexport VANTREL_REGISTRY_URL=%s\n",
      url.c_str(), url.c_str(), site.RegistryURL().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "devservice: listening on %s\n", url.c_str());
  for (const auto& line : devservice::Describe(*releases)) {
    std::fprintf(stderr, "devservice: %s\n", line.c_str());
  }
  std::fprintf(stderr,
               "devservice: signs in %s %s <%s>; access tokens from the token endpoint live %ld s, "
               "refresh tokens %ld s%s\n",
               user.first_name.c_str(), user.last_name.c_str(), user.email.c_str(), opts.access_ttl,
               opts.refresh_ttl, opts.rotate_refresh ? ", each used once" : "");
  size_t seen = service.requests().size();  // the service's own look at its registry
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    LogRequests(service, &seen);
  }
  LogRequests(service, &seen);
  std::fprintf(stderr, "devservice: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (int status = ParseArgs(argc, argv, &opts)) return status < 0 ? 0 : status;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    return Run(opts);
  } catch (const std::exception& e) {  // the test support reports failures by exceptions
    std::fprintf(stderr, "devservice: %s\n", e.what());
    return 1;
  }
}
