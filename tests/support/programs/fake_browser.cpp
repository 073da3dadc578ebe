// A stand-in for the user's browser, started by `vantrel auth login` as its BROWSER program:
// it fetches the URL it is given and follows redirects (the sign-in page sends it on to the
// loopback callback, which sends it on to the success page), as a browser would.
//
// Environment (all optional):
//   FAKE_BROWSER_LOG    a file to which every visited URL and its status are appended
//   FAKE_BROWSER_STATE  how to tamper with the "state" field of the loopback callback:
//                       "drop" (remove it), "short" (cut its last character), "wrong"
//                       (replace it), "empty" (set it to "")
//   FAKE_BROWSER_FIRST  a path fetched from the callback's host before the callback itself,
//                       as a browser asking for its tab icon would (e.g. "/favicon.ico")
//   FAKE_BROWSER_DELAY_MS  how long to wait before following the redirect to the callback,
//                       as a user signing in on the page would
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Log(const std::string& line) {
  std::string path = Env("FAKE_BROWSER_LOG");
  if (path.empty()) return;
  std::ofstream(path, std::ios::app) << line << "\n";
}

struct Answer {
  int status = 0;
  std::string location;
};

// One GET over HTTP/1.0 to 127.0.0.1 (the only host these tests use), without a library:
// the answer's status and Location. Nothing on failure.
std::optional<Answer> Get(const std::string& origin, const std::string& target) {
  static const std::regex host_re(R"(^http://127\.0\.0\.1:(\d+)$)");
  std::smatch m;
  if (!std::regex_match(origin, m, host_re)) return std::nullopt;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(m[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "GET " + target + " HTTP/1.0\r\nHost: " + origin.substr(7) +
                          "\r\nUser-Agent: fake_browser\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, n);
    }
  }
  ::close(fd);
  static const std::regex status_re(R"(^HTTP/1\.[01] (\d{3}))");
  if (!std::regex_search(response, m, status_re)) return std::nullopt;
  Answer answer;
  answer.status = std::stoi(m[1]);
  static const std::regex location_re(R"(\r\n[Ll]ocation: *([^\r\n]*))");
  std::string head = response.substr(0, response.find("\r\n\r\n"));
  if (std::regex_search(head, m, location_re)) answer.location = m[1];
  return answer;
}

// Splits "http://host:port/path?q" into the origin and the rest.
bool SplitURL(const std::string& url, std::string* origin, std::string* rest) {
  static const std::regex re(R"(^(https?://[^/?#]+)([^#]*))");
  std::smatch m;
  if (!std::regex_search(url, m, re)) return false;
  *origin = m[1];
  *rest = m[2].length() ? std::string(m[2]) : "/";
  if ((*rest)[0] == '?') *rest = "/" + *rest;
  return true;
}

// Applies FAKE_BROWSER_STATE to a callback URL.
std::string Tamper(std::string url) {
  std::string how = Env("FAKE_BROWSER_STATE");
  if (how.empty() || url.find("/callback") == std::string::npos) return url;
  static const std::regex state(R"(([?&])state=([^&#]*)&?)");
  std::smatch m;
  if (!std::regex_search(url, m, state)) return url;
  std::string value = m[2];
  std::string replacement;
  if (how == "drop") {
    replacement = m[1];
  } else if (how == "short") {
    replacement = std::string(m[1]) + "state=" + value.substr(0, value.size() - 1) + "&";
  } else if (how == "wrong") {
    replacement = std::string(m[1]) + "state=" + std::string(value.size(), 'A') + "&";
  } else if (how == "empty") {
    replacement = std::string(m[1]) + "state=&";
  }
  url = m.prefix().str() + replacement + m.suffix().str();
  if (!url.empty() && (url.back() == '&' || url.back() == '?')) url.pop_back();
  return url;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_browser URL\n");
    return 2;
  }
  std::string url = argv[1];
  Log("open " + url);
  for (int hop = 0; hop < 10; ++hop) {
    std::string origin, rest;
    if (!SplitURL(url, &origin, &rest)) {
      Log("bad url " + url);
      return 1;
    }
    if (url.find("/callback") != std::string::npos) {
      if (std::string delay = Env("FAKE_BROWSER_DELAY_MS"); !delay.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(delay)));
      }
      if (std::string first = Env("FAKE_BROWSER_FIRST"); !first.empty()) {
        auto res = Get(origin, first);
        Log("GET " + origin + first + " -> " + (res ? std::to_string(res->status) : "error"));
      }
    }
    auto res = Get(origin, rest);
    if (!res) {
      Log("GET " + url + " -> error");
      return 1;
    }
    Log("GET " + url + " -> " + std::to_string(res->status));
    if (res->status < 300 || res->status >= 400) return res->status == 200 ? 0 : 1;
    std::string next = res->location;
    if (next.empty()) return 1;
    if (next[0] == '/') next = origin + next;
    url = Tamper(next);
  }
  return 1;
}
