/*
 * Helpers shared by the demo modules: environment reads, a core-version check, token masking,
 * printing the contract variables, and a one-shot HTTP GET. The GET sends a single request with
 * Connection: close to the loopback address, reads until the peer closes, and splits status from
 * body.
 */
#include "module_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace demo {
namespace {

// Splits "v1.4.2" into {1, 4, 2}. strtol stops at the first non-digit, so "1.2.3-rc" keeps 3;
// absent parts stay 0, so "v1.4" gives {1, 4, 0}.
std::array<long, 3> Parts(std::string v) {
  std::array<long, 3> out{0, 0, 0};
  if (!v.empty() && v[0] == 'v') v.erase(0, 1);
  size_t pos = 0;
  // The pos bound keeps substr from throwing after a trailing dot.
  for (int i = 0; i < 3 && pos <= v.size(); ++i) {
    size_t end = v.find('.', pos);
    std::string piece = v.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    out[i] = std::strtol(piece.c_str(), nullptr, 10);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

}  // namespace

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int CheckCoreVersion(const std::string& module, const std::string& needed) {
  const std::string core = Env("VANTREL_CORE_VERSION");
  // std::array compares lexicographically, so {1,10,0} is not older than {1,9,5}. An unset core
  // version always counts as incompatible.
  if (!core.empty() && !(Parts(core) < Parts(needed))) return 0;
  std::fprintf(stderr, "%s needs vantrel %s or newer; this is %s\n", module.c_str(), needed.c_str(),
               core.empty() ? "an unknown version" : core.c_str());
  return kIncompatible;
}

std::string MaskToken(const std::string& token) {
  if (token.empty()) return "(not set)";
  // Shows at most four characters, and the count is of bytes.
  return token.substr(0, std::min<size_t>(4, token.size())) + "… (" + std::to_string(token.size()) +
         " characters)";
}

void PrintContract() {
  std::printf("Module contract variables:\n");
  std::printf("  VANTREL_ACCESS_TOKEN      %s\n", MaskToken(Env("VANTREL_ACCESS_TOKEN")).c_str());
  for (const char* name :
       {"VANTREL_TOKEN_EXPIRES_AT", "VANTREL_AUTH_FILE", "VANTREL_CORE_VERSION"}) {
    std::string v = Env(name);
    std::printf("  %-25s %s\n", name, v.empty() ? "(not set)" : v.c_str());
  }
}

HttpAnswer HttpGet(const std::string& url, const std::vector<std::string>& headers) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return {.error = "only http://127.0.0.1 is supported: " + url};
  size_t slash = url.find('/', prefix.size());
  // With no slash, npos minus the prefix length makes substr take the rest of the text as the
  // port.
  std::string port_text = url.substr(prefix.size(), slash - prefix.size());
  std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  long port = std::strtol(port_text.c_str(), nullptr, 10);
  // The digit check rejects text like "80x", which strtol would read as 80.
  if (port <= 0 || port > 65535 || port_text.find_first_not_of("0123456789") != std::string::npos) {
    return {.error = "bad port in " + url};
  }

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {.error = "socket failed"};
  // Ten-second send and receive timeouts keep a silent peer from blocking forever.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The address is always loopback; only the port comes from the URL.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {.error = "cannot connect to 127.0.0.1:" + port_text};
  }
  std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port_text + "\r\nConnection: close\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  request += "\r\n";
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE; short sends loop
    // until every byte is out.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return {.error = "sending the request failed"};
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[4096];
  // Reading stops at end of stream, on an error or timeout, or once 1 MiB is held. The size is
  // checked before each recv, so one more buffer can be appended past that.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0 && raw.size() < (1 << 20);) {
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);

  // "HTTP/1.1 200 OK\r\n...\r\n\r\nbody"; the service answers with Content-Length and closes.
  HttpAnswer answer;
  if (raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12) return {.error = "no HTTP answer"};
  // The status code starts at offset 9, right after "HTTP/1.x ".
  answer.status = std::atoi(raw.c_str() + 9);
  size_t body = raw.find("\r\n\r\n");
  // The body is everything after the first blank line, taken as is; with no blank line it stays
  // empty.
  if (body != std::string::npos) answer.body = raw.substr(body + 4);
  return answer;
}

}  // namespace demo
