/*
 * Runs a loopback HTTP server that misbehaves on purpose. An acceptor thread starts one thread per
 * accepted connection; that thread reads the request head, counts the request under its path and
 * hands a HostileConn to the behaviour for that path, or answers 404. Every wait polls the socket
 * together with the read end of the wake pipe, so the one byte the destructor writes interrupts
 * all of them. Counters and behaviours are shared between threads under one mutex.
 */
#include "hostile_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "loopback_listener.h"

namespace testsupport {

namespace {

// A client that never sends the blank line stops being read at 64 KiB, and the request line is
// still parsed from what arrived.
constexpr size_t kMaxHead = 64 * 1024;

// The path of a request line's target, without the query.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

// Waits for writability in one-second rounds and rechecks the stop flag each round; a wake-up byte
// only restarts the round, and the flag check is what ends the send. A partial write just shortens
// `data`, and each written chunk is counted at once, so a test can watch an endless answer grow.
bool HostileConn::Send(std::string_view data) {
  while (!data.empty()) {
    if (server_.stopping()) return false;
    pollfd p[2] = {{fd_, POLLOUT, 0}, {server_.wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) <= 0 || (p[1].revents & POLLIN)) continue;
    if (p[0].revents & (POLLERR | POLLHUP)) return false;
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
    std::lock_guard lock(server_.mu_);
    server_.sent_[path_] += static_cast<uint64_t>(n);
  }
  return true;
}

void HostileConn::Stall() {
  StallUntil([] { return false; });
}

// Polls in 20 ms steps so `ready` is checked often. Bytes the client sends in the meantime are
// read and dropped, and only a zero-length read ends the stall as a client close.
bool HostileConn::StallUntil(const std::function<bool()>& ready) {
  char buf[4096];
  while (!server_.stopping()) {
    if (ready()) return true;
    pollfd p[2] = {{fd_, POLLIN, 0}, {server_.wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 20) <= 0) continue;
    if (p[1].revents & POLLIN) return false;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) == 0) return false;  // the client closed
    }
  }
  return false;
}

void HostileConn::ReadBody() {
  const size_t end = head_.find("\r\n\r\n");
  if (end == std::string::npos) return;
  size_t length = 0;
  std::string lower = head_.substr(0, end);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
    // 17 is the length of "\r\ncontent-length:", so strtoull starts at the value and skips the
    // spaces before it; a non-numeric value gives 0.
    length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
  }
  // Body bytes that came in with the head: with a 300-byte head buffer whose "\r\n\r\n" starts at
  // 246, 300 - 250 = 50 are already there.
  size_t have = head_.size() - (end + 4);
  char buf[4096];
  while (have < std::min<size_t>(length, 1 << 20) && !server_.stopping()) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {server_.wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) <= 0) continue;
    if (p[1].revents & POLLIN) return;
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    if (n > 0) have += static_cast<size_t>(n);
  }
}

HostileServer::HostileServer() {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("hostile server: pipe");
  listener_ = ListenOnLoopback(64, &port_);
  if (listener_ < 0) {
    ::close(wake_[0]);
    ::close(wake_[1]);
    throw std::runtime_error("hostile server: cannot listen on 127.0.0.1");
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The flag is raised before the byte is written, so every loop woken by the byte sees it. The pipe
// is never drained, so it also wakes every later poll.
HostileServer::~HostileServer() {
  stopping_ = true;
  (void)!::write(wake_[1], "x", 1);
  acceptor_.join();
  // The acceptor has ended: nobody adds threads any more.
  for (std::thread& t : threads_) t.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string HostileServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HostileServer::On(const std::string& path, HostileBehaviour behaviour) {
  std::lock_guard lock(mu_);
  behaviours_[path] = std::move(behaviour);
}

int HostileServer::Requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

uint64_t HostileServer::BytesSent(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = sent_.find(path);
  return it == sent_.end() ? 0 : it->second;
}

void HostileServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) <= 0 || (p[1].revents & POLLIN)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

// The request line is split at its first two spaces: "GET /a?x HTTP/1.1" gives target "/a?x" and
// path "/a". With no second space, or during a stop, no behaviour runs and the socket is only
// closed.
void HostileServer::Serve(int fd) {
  HostileConn conn(fd, *this);
  // The request head, read under the stop signal; a request body is never read.
  char buf[4096];
  while (conn.head_.find("\r\n\r\n") == std::string::npos && conn.head_.size() < kMaxHead) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) <= 0) continue;
    if (p[1].revents & POLLIN) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    conn.head_.append(buf, static_cast<size_t>(n));
  }
  size_t sp1 = conn.head_.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : conn.head_.find(' ', sp1 + 1);
  if (sp2 != std::string::npos && !stopping_) {
    conn.target_ = conn.head_.substr(sp1 + 1, sp2 - sp1 - 1);
    conn.path_ = PathOf(conn.target_);
    // The behaviour is copied out and run outside the mutex, so a stalling behaviour never blocks
    // On, Requests or BytesSent.
    HostileBehaviour behaviour;
    {
      std::lock_guard lock(mu_);
      ++requests_[conn.path_];
      if (auto it = behaviours_.find(conn.path_); it != behaviours_.end()) behaviour = it->second;
    }
    if (behaviour) {
      behaviour(conn);
    } else {
      conn.Send(
          "HTTP/1.1 404 Not Found\r\nContent-Length: 19\r\nConnection: close\r\n\r\n"
          "404 page not found\n");
    }
  }
  ::close(fd);
}

std::string OkHead(int64_t length, const std::string& extra) {
  std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
  return head + extra + "\r\n";
}

std::string OkAnswer(const std::string& body, const std::string& contentType) {
  return OkHead(static_cast<int64_t>(body.size()), "Content-Type: " + contentType + "\r\n") + body;
}

HostileBehaviour SendAndClose(std::string bytes) {
  return [bytes = std::move(bytes)](HostileConn& c) { c.Send(bytes); };
}

HostileBehaviour SendThenStall(std::string bytes) {
  return [bytes = std::move(bytes)](HostileConn& c) {
    if (c.Send(bytes)) c.Stall();
  };
}

// Counts body bytes in whole fillers, so the last one may pass `limit`: a 1000-byte filler with
// limit 2500 sends 3000 bytes.
HostileBehaviour SendEndless(std::string head, std::string filler, uint64_t limit) {
  return [head = std::move(head), filler = std::move(filler), limit](HostileConn& c) {
    if (!c.Send(head)) return;
    for (uint64_t body = 0; body < limit; body += filler.size()) {
      if (!c.Send(filler)) return;
    }
  };
}

HostileBehaviour RedirectTo(std::string location) {
  return SendAndClose("HTTP/1.1 302 Found\r\nLocation: " + location +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// The head declares the full length, so the client waits for the rest. The half is rounded down: a
// 5-byte body sends 2 bytes, then 3 once the gate opens. A stop or a client close during the wait
// drops the rest.
HostileBehaviour HalfThenGate(std::string body, std::shared_ptr<std::atomic<bool>> gate) {
  return [body = std::move(body), gate = std::move(gate)](HostileConn& conn) {
    const size_t half = body.size() / 2;
    if (!conn.Send(OkHead(static_cast<int64_t>(body.size())) + body.substr(0, half))) return;
    if (!conn.StallUntil([&] { return gate->load(); })) return;
    conn.Send(std::string_view(body).substr(half));
  };
}

}  // namespace testsupport
