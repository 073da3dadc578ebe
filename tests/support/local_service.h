// A local HTTP service for the tests: it listens on 127.0.0.1 on a port the system chooses,
// serves from a background thread, answers each method and path as the test tells it, and
// records every request. Stops in its destructor.
//
//   testsupport::LocalService service;
//   service.reply("POST", "/id/auth/oauth/token", 200, R"({"access_token":"a"})");
//   service.handle("GET", "/manifest.json", [](const testsupport::RecordedRequest& req) {
//     return testsupport::Reply{.status = 200, .body = req.Header("Accept")};
//   });
//   ... run the code under test against service.url() ...
//   EXPECT_EQ(service.requests().size(), 1u);
//
// Unregistered routes answer 404 with the body "404 page not found". Each connection serves
// one request and is closed, unless the service is made to keep connections alive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;  // the client's address and port: the same for requests on one connection

  // The first header named `name` (letter case ignored), or "".
  std::string Header(const std::string& name) const;
  // A query parameter, decoded, or "".
  std::string Query(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra header fields
};

class LocalService {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  enum class Connections {
    kOneRequestEach,
    // Kept open for further requests, as real servers do; a client that reuses connections
    // then shows in how few peers its requests come from. Up to 64 served at once.
    kKeptAlive,
  };

  // Starts listening; throws std::runtime_error when no port can be bound.
  LocalService();
  explicit LocalService(Connections connections);
  // Listens on `port` of 127.0.0.1 (0: a port the system chooses), for the development service.
  explicit LocalService(int port);
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // "http://127.0.0.1:PORT", without a trailing "/".
  std::string url() const;
  int port() const;

  // Answers `method` on `path` (exact match, without the query) by calling `handler`, on the
  // service's thread. A later registration for the same route replaces an earlier one.
  void handle(const std::string& method, const std::string& path, Handler handler);
  // Answers with a fixed status and body (and header fields).
  void reply(const std::string& method, const std::string& path, int status, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {});
  // Holds every answer on `path` (any method) back for `delay` before it is made.
  void delay(const std::string& path, std::chrono::milliseconds delay);

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;
  // Those on one route.
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  void clear_requests();

 private:
  LocalService(int port, Connections connections);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
