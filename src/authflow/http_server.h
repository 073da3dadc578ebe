// A deliberately small HTTP/1.x server for the sign-in callback on a loopback listener: it
// reads the request line and headers of each connection up to a fixed limit, gives one
// answer and closes the connection. Request bodies are never read.
//
// Every connection is served on a task of its own under a deadline, so a slow or silent
// client never holds up the others or the end of the server. Stop() ends everything at once:
// pending reads and writes are abandoned, and it returns when every task has finished.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loopback.h"

namespace authflow {

// The parts of a request the handler needs.
struct httpRequest {
  std::string method;
  std::string path;      // percent-decoded, e.g. "/callback"
  std::string rawQuery;  // after "?", still encoded; empty when there is none
};

struct httpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A handler's answer, and what to do once the answer has been written (or writing failed).
struct httpReply {
  httpResponse response;
  std::function<void()> then;
};

using httpHandler = std::function<httpReply(const httpRequest&)>;

// Limits of one connection.
inline constexpr size_t kMaxRequestHead = 16 * 1024;  // request line and headers together
inline constexpr auto kConnectionDeadline = std::chrono::seconds(10);
// How long, and how much, a refused client's further input is read and dropped before its
// connection closes.
inline constexpr auto kRefusalDrain = std::chrono::milliseconds(250);
inline constexpr size_t kRefusalDrainBytes = 64 * 1024;
inline constexpr size_t kMaxConnections = 32;  // served at once; more are closed unanswered

// Parses a request head (everything up to and including the blank line). Accepts the
// origin form "/path?query" and the absolute form "http://host/path?query" of the target.
// Returns nothing for a head that is not an HTTP/1.x request.
std::optional<httpRequest> parseRequestHead(std::string_view head);

// A plain-text answer: `message` and a line feed, with the headers Content-Type
// "text/plain; charset=utf-8" and X-Content-Type-Options "nosniff".
httpResponse plainTextResponse(int status, std::string_view message);

// Serialises an answer with Content-Length and "Connection: close".
std::string formatResponse(const httpResponse& response);

class httpServer {
 public:
  // Starts serving `listener` on a background task. The listener must outlive the server.
  httpServer(platform::LoopbackListener& listener, httpHandler handler);
  ~httpServer();  // Stop()
  httpServer(const httpServer&) = delete;
  httpServer& operator=(const httpServer&) = delete;

  // Stops accepting, abandons open connections and waits for every task to end.
  void Stop();

 private:
  struct connTask {
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void acceptLoop();
  void serve(platform::LoopbackConn conn);
  void reapFinished();

  platform::LoopbackListener& listener_;
  httpHandler handler_;
  std::mutex mu_;  // guards conns_
  std::list<connTask> conns_;
  std::thread acceptor_;
  bool stopped_ = false;
};

}  // namespace authflow
