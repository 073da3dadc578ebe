#include "authflow/http_server.h"

#include <algorithm>
#include <cctype>

namespace authflow {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes of a path; nothing for a malformed escape.
std::optional<std::string> UnescapePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool IsForbiddenInHead(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\r' && c != '\n' && c != '\t') || u == 0x7f;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Status";
  }
}

// Where the request head ends (just past the blank line), or npos while it is incomplete.
size_t HeadEnd(std::string_view buf) {
  size_t crlf = buf.find("\r\n\r\n");
  size_t lf = buf.find("\n\n");
  size_t end = std::string_view::npos;
  if (crlf != std::string_view::npos) end = crlf + 4;
  if (lf != std::string_view::npos && (end == std::string_view::npos || lf + 2 < end)) end = lf + 2;
  return end;
}

// Answers a request refused before it was read whole, then reads and drops what the client
// still sends for a moment (until it closes, 64 KiB or a quarter second) before the connection
// closes: a connection closed with input unread is reset by the system, and the reset can
// destroy the answer before the client has read it.
void refuse(platform::LoopbackConn& conn, int status, const std::string& text,
            platform::LoopbackClock::time_point deadline) {
  if (!conn.WriteAll(formatResponse(plainTextResponse(status, text)), deadline)) return;
  const auto until = std::min(deadline, platform::LoopbackClock::now() + kRefusalDrain);
  char chunk[4096];
  for (size_t dropped = 0; dropped < kRefusalDrainBytes;) {
    auto n = conn.Read(chunk, sizeof chunk, until);
    if (!n || *n == 0) return;
    dropped += *n;
  }
}

}  // namespace

std::optional<httpRequest> parseRequestHead(std::string_view head) {
  size_t eol = head.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return std::nullopt;
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method) || target.empty()) return std::nullopt;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (target.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;

  // The absolute form names the host; only the path and query matter here.
  if (target.starts_with("http://") || target.starts_with("https://")) {
    size_t host = target.find("//") + 2;
    size_t slash = target.find_first_of("/?", host);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.starts_with("?")) return std::nullopt;
  }
  if (!target.starts_with("/")) return std::nullopt;

  httpRequest req;
  req.method = std::string(method);
  std::string_view path = target;
  if (size_t q = target.find('?'); q != std::string_view::npos) {
    path = target.substr(0, q);
    req.rawQuery = std::string(target.substr(q + 1));
  }
  if (size_t hash = req.rawQuery.find('#'); hash != std::string::npos) req.rawQuery.resize(hash);
  auto decoded = UnescapePath(path);
  if (!decoded) return std::nullopt;
  req.path = std::move(*decoded);
  return req;
}

httpResponse plainTextResponse(int status, std::string_view message) {
  return {status,
          {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          std::string(message) + "\n"};
}

std::string formatResponse(const httpResponse& response) {
  std::string out =
      "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    // A line break inside a value would end the header early; it cannot be sent as is.
    std::string clean = value;
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    out += name + ": " + clean + "\r\n";
  }
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += response.body;
  return out;
}

httpServer::httpServer(platform::LoopbackListener& listener, httpHandler handler)
    : listener_(listener), handler_(std::move(handler)) {
  acceptor_ = std::thread([this] { acceptLoop(); });
}

httpServer::~httpServer() { Stop(); }

void httpServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  listener_.Interrupt();
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended, so nobody adds to the list any more.
  for (auto& task : conns_) {
    if (task.thread.joinable()) task.thread.join();
  }
  conns_.clear();
}

void httpServer::reapFinished() {
  std::lock_guard lock(mu_);
  for (auto it = conns_.begin(); it != conns_.end();) {
    if (it->finished.load()) {
      it->thread.join();
      it = conns_.erase(it);
    } else {
      ++it;
    }
  }
}

void httpServer::acceptLoop() {
  for (;;) {
    auto accepted = listener_.Accept(std::chrono::hours(1));
    if (!accepted) {
      if (util::Is(accepted.error(), platform::ErrLoopbackInterrupted())) return;
      // Transient trouble such as running out of descriptors: pause briefly and go on.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (!*accepted) continue;
    reapFinished();
    std::lock_guard lock(mu_);
    if (conns_.size() >= kMaxConnections) continue;  // the connection closes unanswered
    connTask& task = conns_.emplace_back();
    task.thread = std::thread(
        [this, &task](platform::LoopbackConn conn) {
          serve(std::move(conn));
          task.finished = true;
        },
        std::move(**accepted));
  }
}

void httpServer::serve(platform::LoopbackConn conn) {
  const auto deadline = platform::LoopbackClock::now() + kConnectionDeadline;
  std::string buf;
  size_t end = std::string::npos;
  char chunk[4096];
  while (end == std::string::npos) {
    if (buf.size() >= kMaxRequestHead) {
      refuse(conn, 431, "request header too large", deadline);
      return;
    }
    auto n = conn.Read(chunk, std::min(sizeof chunk, kMaxRequestHead - buf.size()), deadline);
    if (!n || *n == 0) return;  // timed out, interrupted or gone: nothing to answer
    buf.append(chunk, *n);
    // A request head is text; anything else (a TLS hello, binary noise) is refused at once
    // instead of waiting for a blank line that will never come.
    if (std::any_of(chunk, chunk + *n, IsForbiddenInHead)) {
      refuse(conn, 400, "bad request", deadline);
      return;
    }
    end = HeadEnd(buf);
  }
  if (end > kMaxRequestHead) {
    refuse(conn, 431, "request header too large", deadline);
    return;
  }

  auto request = parseRequestHead(std::string_view(buf).substr(0, end));
  if (!request) {
    (void)conn.WriteAll(formatResponse(plainTextResponse(400, "bad request")), deadline);
    return;
  }
  httpReply reply = handler_(*request);
  if (request->method == "HEAD") reply.response.body.clear();
  // The answer goes out before anything else happens, whether or not the client takes it.
  (void)conn.WriteAll(formatResponse(reply.response), deadline);
  conn.Close();
  if (reply.then) reply.then();
}

}  // namespace authflow
