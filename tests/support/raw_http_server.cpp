/*
 * Serves one fixed byte string to each loopback connection from a background thread. Serve polls
 * the listener in 50 ms steps so that it notices stopping_. It reads until the blank line that
 * ends the request head, or until 2 s of silence or a close. It then sends the answer and closes
 * the connection. The destructor sets stopping_ and joins before closing the listener, so Serve
 * never polls a closed descriptor.
 */
#include "raw_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "loopback_listener.h"

namespace testsupport {

RawHttpServer::RawHttpServer(std::string answer) : answer_(std::move(answer)) {
  listener_ = ListenOnLoopback(16, &port_);
  if (listener_ < 0) throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RawHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawHttpServer::Serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    ++connections_;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd c{conn, POLLIN, 0};
      if (::poll(&c, 1, 2000) <= 0) break;
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    for (size_t off = 0; off < answer_.size();) {
      ssize_t n = ::send(conn, answer_.data() + off, answer_.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::close(conn);
  }
}

}  // namespace testsupport
