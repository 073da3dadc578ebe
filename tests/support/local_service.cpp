/*
 * Wraps an httplib server as a test service. Every method and path goes to one catch-all function
 * in Impl. That function logs the request and looks up its delay and handler under one mutex, then
 * builds the answer outside it. The public methods change routes, delays and the log under the
 * same mutex, so a test may register routes while the library's threads serve requests. The
 * constructor binds before it starts the listening thread; the destructor waits for the accept
 * loop to start before stopping it.
 */
#include "local_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

// Lengths are compared first, so std::equal never reads past the end of `b`.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Scans in the order received, so of two headers with one name the first wins; an empty header
// value cannot be told apart from a missing one.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return "";
}

std::string RecordedRequest::Query(const std::string& name) const {
  size_t q = target.find('?');
  if (q == std::string::npos) return "";
  httplib::Params params;
  httplib::detail::parse_query_text(target.substr(q + 1), params);
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

struct LocalService::Impl {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> finished{false};
  int port = 0;
  mutable std::mutex mu;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::map<std::string, std::chrono::milliseconds> delays;
  std::vector<RecordedRequest> log;

  // The request is logged before its delay and handler, so requests() already shows it while its
  // answer is held back. The handler is called after the mutex is released, so it may itself call
  // the service's methods.
  void Serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec{.method = req.method,
                        .path = req.path,
                        .target = req.target,
                        .body = req.body,
                        .peer = req.remote_addr + ":" + std::to_string(req.remote_port)};
    for (const auto& [key, value] : req.headers) rec.headers.emplace_back(key, value);
    Handler handler;
    std::chrono::milliseconds wait{0};
    {
      std::lock_guard lock(mu);
      log.push_back(rec);
      if (auto d = delays.find(req.path); d != delays.end()) wait = d->second;
      // HEAD is answered like GET unless it has a route of its own.
      auto it = routes.find({req.method, req.path});
      // An explicit HEAD route takes precedence; otherwise the GET handler for the same path
      // answers.
      if (it == routes.end() && req.method == "HEAD") it = routes.find({"GET", req.path});
      if (it != routes.end()) handler = it->second;
    }
    std::this_thread::sleep_for(wait);
    Reply reply = handler ? handler(rec)
                          : Reply{.status = 404,
                                  .body = "404 page not found",
                                  .content_type = "text/plain; charset=utf-8"};
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) res.set_header(key, value);
    res.set_content(reply.body, reply.content_type);
  }
};

LocalService::LocalService() : LocalService(0) {}

LocalService::LocalService(int port) : LocalService(port, Connections::kOneRequestEach) {}

LocalService::LocalService(Connections connections) : LocalService(0, connections) {}

// The ".*" pattern on each method leaves routing to Impl's exact-path map. The lambdas keep a raw
// Impl pointer, which stays valid because the destructor stops and joins the server thread before
// impl_ is freed.
LocalService::LocalService(int port, Connections connections) : impl_(std::make_unique<Impl>()) {
  auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->Serve(req, res);
  };
  impl_->server.Get(".*", serve);
  impl_->server.Post(".*", serve);
  impl_->server.Put(".*", serve);
  impl_->server.Patch(".*", serve);
  impl_->server.Delete(".*", serve);
  impl_->server.Options(".*", serve);
  if (connections == Connections::kKeptAlive) {
    // Every kept connection holds a thread of the pool for as long as it is open.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    impl_->server.set_keep_alive_max_count(100000);
  } else {
    // One request per connection: an idle kept-alive connection would hold the server's
    // shutdown for the keep-alive timeout.
    impl_->server.set_keep_alive_max_count(1);
  }
  // A result that is not positive is treated as a bind failure by the check below.
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    // Without the library's SO_REUSEPORT, so that a port already in use is refused instead
    // of shared with the other listener.
    impl_->server.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Failure is stored as -1, so one check covers both branches.
    impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl_->port <= 0) {
    throw std::runtime_error("local service: cannot bind 127.0.0.1" +
                             (port ? ":" + std::to_string(port) : std::string()));
  }
  // The socket is listening once bound, so requests made before the thread runs wait in the
  // backlog.
  impl_->thread = std::thread([impl = impl_.get()] {
    impl->server.listen_after_bind();
    impl->finished = true;
  });
}

LocalService::~LocalService() {
  // stop() has no effect before the accept loop runs; wait for it to start (or to have ended).
  while (!impl_->server.is_running() && !impl_->finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LocalService::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int LocalService::port() const { return impl_->port; }

void LocalService::handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{method, path}] = std::move(handler);
}

void LocalService::reply(const std::string& method, const std::string& path, int status,
                         std::string body,
                         std::vector<std::pair<std::string, std::string>> headers) {
  handle(method, path,
         [status, body = std::move(body), headers = std::move(headers)](const RecordedRequest&) {
           return Reply{.status = status, .body = body, .headers = headers};
         });
}

void LocalService::delay(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->delays[path] = delay;
}

// A copy is taken under the mutex, so the caller can read it while requests keep arriving.
std::vector<RecordedRequest> LocalService::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

// Method and path must match exactly: a HEAD answered by a GET route is still logged as HEAD.
std::vector<RecordedRequest> LocalService::requests(const std::string& method,
                                                    const std::string& path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mu);
  for (const auto& r : impl_->log) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

void LocalService::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

}  // namespace testsupport
