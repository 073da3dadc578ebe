// A loopback HTTP peer that misbehaves on purpose, for the hostile-server tests: each path is
// answered by a behaviour that writes whatever bytes it likes to the raw connection, may
// stall, may send without end. Every connection is served on a thread of its own, so a
// stalled answer never holds up the next request. The destructor ends every behaviour at
// once (stalls wake up, endless writers stop) and waits for them.
//
//   testsupport::HostileServer server;
//   server.On("/registry.json", testsupport::StallAfter(testsupport::OkHead(1000), "{\"mod"));
//   ... point the code under test at server.url() + "/registry.json" ...
//   EXPECT_LT(server.BytesSent("/registry.json"), 1000u);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace testsupport {

class HostileServer;

// One accepted connection, as a behaviour sees it.
class HostileConn {
 public:
  // Writes all of `data`; false once the client has gone or the server is stopping.
  bool Send(std::string_view data);
  // Sends nothing more and keeps the connection open until the client closes it or the
  // server stops.
  void Stall();
  // Reads the rest of the request body the head announced (Content-Length, up to 1 MiB), for
  // behaviours that answer a POST: closing a connection with unread bytes resets it, and the
  // client may then lose the answer.
  void ReadBody();
  // Stalls like Stall until `ready()` holds (true), or the client closes or the server stops
  // first (false).
  bool StallUntil(const std::function<bool()>& ready);
  // The request's target as sent ("/path?query") and its whole head.
  const std::string& target() const { return target_; }
  const std::string& head() const { return head_; }

 private:
  friend class HostileServer;
  HostileConn(int fd, HostileServer& server) : fd_(fd), server_(server) {}
  int fd_;
  HostileServer& server_;
  std::string target_;
  std::string path_;
  std::string head_;
};

using HostileBehaviour = std::function<void(HostileConn&)>;

class HostileServer {
 public:
  // Listens on 127.0.0.1 with a port the system chooses; throws when it cannot.
  HostileServer();
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  // "http://127.0.0.1:PORT".
  std::string url() const;
  // Answers requests for `path` (without the query) with `behaviour`; other paths get 404.
  void On(const std::string& path, HostileBehaviour behaviour);
  // Requests received for `path`, and all bytes written on their connections so far.
  int Requests(const std::string& path) const;
  uint64_t BytesSent(const std::string& path) const;

 private:
  friend class HostileConn;
  void AcceptLoop();
  void Serve(int fd);
  bool stopping() const { return stopping_.load(); }

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // a pipe that becomes readable when the server stops
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::map<std::string, HostileBehaviour> behaviours_;
  std::map<std::string, int> requests_;
  std::map<std::string, uint64_t> sent_;
  std::list<std::thread> threads_;
  std::thread acceptor_;
};

// ---- Behaviours and answer pieces ----

// "HTTP/1.1 200 OK" with Content-Length `length` (none when negative) and `extra` header lines
// (each ending in "\r\n"), up to and including the blank line.
std::string OkHead(int64_t length, const std::string& extra = "");
// A complete 200 answer with `body`.
std::string OkAnswer(const std::string& body, const std::string& contentType = "application/json");
// Sends `bytes`, then closes the connection.
HostileBehaviour SendAndClose(std::string bytes);
// Sends `bytes`, then stalls: nothing more, connection left open.
HostileBehaviour SendThenStall(std::string bytes);
// Sends `head`, then `filler` over and over until the client stops reading or `limit` bytes
// of body went out (a body of gigabytes that is never stored anywhere).
HostileBehaviour SendEndless(std::string head, std::string filler, uint64_t limit);
// A redirect (302) to `location`.
HostileBehaviour RedirectTo(std::string location);
// A 200 answer with `body` whose first half is sent at once and the rest only once `gate`
// holds true (or never, if the client goes away first): a download caught half-way.
HostileBehaviour HalfThenGate(std::string body, std::shared_ptr<std::atomic<bool>> gate);

}  // namespace testsupport
