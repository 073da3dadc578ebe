// A loopback server that answers every connection with the same bytes, written as given: for
// answers a well-behaved server library would not send (odd status lines, broken headers,
// bodies cut short). It reads the request head, writes the answer, and closes.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class RawHttpServer {
 public:
  explicit RawHttpServer(std::string answer);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // "http://127.0.0.1:PORT".
  std::string url() const;
  int connections() const { return connections_; }

 private:
  void Serve();

  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace testsupport
