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
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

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
    httplib::Client client(origin);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    if (url.find("/callback") != std::string::npos) {
      if (std::string first = Env("FAKE_BROWSER_FIRST"); !first.empty()) {
        auto res = client.Get(first.c_str());
        Log("GET " + origin + first + " -> " + (res ? std::to_string(res->status) : "error"));
      }
    }
    auto res = client.Get(rest.c_str());
    if (!res) {
      Log("GET " + url + " -> error " + httplib::to_string(res.error()));
      return 1;
    }
    Log("GET " + url + " -> " + std::to_string(res->status));
    if (res->status < 300 || res->status >= 400) return res->status == 200 ? 0 : 1;
    std::string next = res->get_header_value("Location");
    if (next.empty()) return 1;
    if (next[0] == '/') next = origin + next;
    url = Tamper(next);
  }
  return 1;
}
