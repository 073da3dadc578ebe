// The HTTP client on libcurl's easy interface. Easy handles are kept in a pool, each with its
// own connection cache, so that later requests to a host reuse its connections; requests on
// several threads at once each take a handle of their own (libcurl's shared connection cache
// is not safe across threads).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/posix/curl_loader.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace platform::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kStreamBufferSize = 128 * 1024;

bool HasHeader(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const HeaderField& h) { return util::EqualFoldASCII(h.name, name); });
}

// The host part of a URL ("example.com:8443"), for choosing a handle that may hold a
// connection to it; a rough cut is enough for that.
std::string_view HostOf(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  url.remove_prefix(start + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

// Idle easy handles, shared by all threads. Each keeps the connections of its earlier
// transfers, so concurrent requests (up to kReusedConnections) each find a handle with an
// open connection, preferably to their own host.
class HandlePool {
 public:
  explicit HandlePool(const CurlApi& api) : api_(api) {}
  CURL* Take(std::string_view host) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto it = std::find_if(idle_.begin(), idle_.end(),
                               [&](const Idle& idle) { return idle.host == host; });
        if (it == idle_.end()) it = std::prev(idle_.end());
        CURL* h = it->handle;
        idle_.erase(it);
        return h;
      }
    }
    return api_.easy_init();
  }
  // Options are reset; the handle's connection cache stays.
  void Give(CURL* h, std::string_view host) {
    api_.easy_reset(h);
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < kReusedConnections) {
        idle_.push_back({h, std::string(host)});
        return;
      }
    }
    api_.easy_cleanup(h);
  }

 private:
  struct Idle {
    CURL* handle;
    std::string host;  // of the handle's last transfer
  };
  const CurlApi& api_;
  std::mutex mu_;
  std::vector<Idle> idle_;
};

HandlePool& Pool(const CurlApi& api) {
  static HandlePool* pool = new HandlePool(api);  // never destroyed: handles outlive main
  return *pool;
}

// "scheme://host:port" of `url`, or of `ref` resolved against `url` the way the transfer
// resolves a Location header when it follows it; nothing when either does not parse.
std::optional<std::string> OriginOf(const CurlApi& api, const char* url, const char* ref) {
  CURLU* u = api.url();
  if (u == nullptr) return std::nullopt;
  bool ok = api.url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
            (ref == nullptr ||
             api.url_set(u, CURLUPART_URL, ref, CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK);
  std::string parts[3];
  const CURLUPart which[3] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
  for (int i = 0; ok && i < 3; ++i) {
    char* text = nullptr;
    ok = api.url_get(u, which[i], &text, which[i] == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) ==
         CURLUE_OK;
    if (ok) {
      parts[i] = text;
      api.free(text);
    }
  }
  api.url_cleanup(u);
  if (!ok) return std::nullopt;
  return util::ToLowerASCII(parts[0]) + "://" + util::ToLowerASCII(parts[1]) + ":" + parts[2];
}

// One request in flight: the head being collected and where the body goes.
struct Transfer {
  const util::Context* ctx = nullptr;
  const CurlApi* api = nullptr;
  CURL* handle = nullptr;
  Redirects redirects = Redirects::kAnyOrigin;
  // Why a redirect was not followed (Redirects::kSameOrigin).
  std::optional<std::string> refused;
  Response response;
  bool head_complete = false;   // the blank line after the current header block was seen
  bool head_delivered = false;  // the final head was handed on (first body byte or the end)
  // Do: body kept in response.body up to max_body.
  size_t max_body = 0;
  bool limit_reached = false;
  // Stream: blocks handed to the handler.
  const StreamHandler* handler = nullptr;
  std::optional<util::Error> callback_error;
  std::string no_proxy;

  // A complete head that no redirect will follow.
  bool FinalHead() const {
    if (!head_complete || response.status_code < 200) return false;
    bool redirect = response.status_code >= 300 && response.status_code < 400 &&
                    !response.HeaderValue("Location").empty();
    return !redirect;
  }

  // False, with `refused` set, when the head that just ended redirects where the request may
  // not go. Checked before the transfer follows it, so nothing reaches the other origin.
  bool RedirectAllowed() {
    if (redirects == Redirects::kAnyOrigin || response.status_code < 300 ||
        response.status_code >= 400) {
      return true;
    }
    const std::string location = response.HeaderValue("Location");
    if (location.empty()) return true;
    char* current = nullptr;
    api->easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current);
    std::optional<std::string> from, to;
    if (current != nullptr) {
      from = OriginOf(*api, current, nullptr);
      to = OriginOf(*api, current, location.c_str());
    }
    if (from && to && *from == *to) return true;
    refused = RefusedRedirectText(to.value_or(location));
    return false;
  }

  bool DeliverHead() {
    if (head_delivered) return true;
    head_delivered = true;
    std::string length = response.HeaderValue("Content-Length");
    int64_t n = -1;
    if (!length.empty()) {
      auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
      if (ec != std::errc() || end != length.data() + length.size() || n < 0) n = -1;
    }
    response.content_length = n;
    if (handler && handler->on_response) {
      if (auto st = handler->on_response(response); !st) {
        callback_error = std::move(st).error();
        return false;
      }
    }
    return true;
  }
};

void StartHeadBlock(Transfer& t, std::string_view line) {
  // "HTTP/1.1 400 Bad Request": everything after the protocol is the status text.
  t.response = Response{};
  t.head_complete = false;
  size_t sp = line.find(' ');
  std::string_view rest = sp == std::string_view::npos ? "" : TrimHeaderSpace(line.substr(sp + 1));
  std::string_view code = rest.substr(0, rest.find(' '));
  int value = 0;
  std::from_chars(code.data(), code.data() + code.size(), value);
  t.response.status_code = value;
  t.response.status = std::string(rest);
  if (code.size() == rest.size()) {
    std::string_view reason = ReasonPhrase(value);
    if (!reason.empty()) t.response.status += " " + std::string(reason);
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    StartHeadBlock(t, line);
  } else if (TrimHeaderSpace(line).empty()) {
    t.head_complete = true;
    if (!t.RedirectAllowed()) return 0;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    t.response.headers.push_back({std::string(TrimHeaderSpace(line.substr(0, colon))),
                                  std::string(TrimHeaderSpace(line.substr(colon + 1)))});
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.DeliverHead()) return 0;
  if (t.handler) {
    if (auto st = t.handler->on_body(std::string_view(data, n)); !st) {
      t.callback_error = std::move(st).error();
      return 0;
    }
    return n;
  }
  const size_t room = t.max_body - t.response.body.size();
  if (n > room) {
    // The limit: keep what fits and stop the transfer; the rest is never read.
    t.response.body.append(data, room);
    t.limit_reached = true;
    return 0;
  }
  t.response.body.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.ctx->Done() ? 1 : 0;
}

// Sets the options of one request. Returns the header list to free after the transfer.
curl_slist* Configure(const CurlApi& api, CURL* h, const Request& request, Transfer& t,
                      char* error_buffer) {
  auto set = api.easy_setopt;
  set(h, CURLOPT_URL, request.url.c_str());
  set(h, CURLOPT_NOSIGNAL, 1L);
  set(h, CURLOPT_ERRORBUFFER, error_buffer);
  if (set(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_UNKNOWN_OPTION) {
    set(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }
  if (set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_UNKNOWN_OPTION) {
    set(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }
  // Proxies come from the environment as usual, but the loopback host is always reached
  // directly, as the sign-in callback and local services need.
  set(h, CURLOPT_NOPROXY, t.no_proxy.c_str());
  set(h, CURLOPT_FOLLOWLOCATION, 1L);
  set(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // A peer that sends nothing for the stall timeout ends the transfer (fewer than 1 byte per
  // second over that span); contexts carry no deadline for most requests.
  set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallTimeout().count()));

  if (request.method == "GET") {
    set(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(h, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") set(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    set(h, CURLOPT_POST, 1L);
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  curl_slist* headers = nullptr;
  for (const HeaderField& field : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
    headers = api.slist_append(headers, line.c_str());
  }
  // curl's own defaults are switched off: only what the caller asked for is sent.
  if (!HasHeader(request, "Accept")) headers = api.slist_append(headers, "Accept:");
  if (!HasHeader(request, "Expect")) headers = api.slist_append(headers, "Expect:");
  if (!HasHeader(request, "Content-Type")) headers = api.slist_append(headers, "Content-Type:");
  set(h, CURLOPT_HTTPHEADER, headers);

  // A streamed body is read from the socket in large pieces: a large download then costs an
  // eighth of the receive and poll calls of libcurl's 16 KiB default.
  if (t.handler != nullptr) set(h, CURLOPT_BUFFERSIZE, kStreamBufferSize);
  set(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  set(h, CURLOPT_HEADERDATA, &t);
  set(h, CURLOPT_WRITEFUNCTION, &OnBody);
  set(h, CURLOPT_WRITEDATA, &t);
  set(h, CURLOPT_NOPROGRESS, 0L);
  set(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(h, CURLOPT_XFERINFODATA, &t);
  return headers;
}

// The environment's no_proxy list with the loopback names added.
std::string NoProxyList() {
  std::string list;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      list = value;
      break;
    }
  }
  if (list == "*") return list;
  if (!list.empty()) list += ",";
  return list + "localhost,127.0.0.1,::1";
}

util::Result<Response> Perform(const util::Context& ctx, const Request& request, Transfer& t) {
  VT_TRY_ASSIGN(const CurlApi* api, LoadCurl());
  if (auto err = ctx.Err()) return util::Fail(TransportError(request, err->message(), *err));

  t.no_proxy = NoProxyList();
  const std::string_view host = HostOf(request.url);
  CURL* h = Pool(*api).Take(host);
  if (h == nullptr) return util::Fail(TransportError(request, "cannot create a transfer", {}));
  t.api = api;
  t.handle = h;
  t.redirects = request.redirects;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_slist* headers = Configure(*api, h, request, t, error_buffer);
  // The progress callback sees the deadline at least once a second; a timeout that ends at
  // the deadline stops an idle transfer on time.
  if (auto deadline = ctx.Deadline()) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - util::Context::Clock::now());
    api->easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<int64_t>(1, left.count() + 1)));
  }
  CURLcode rc = api->easy_perform(h);
  api->slist_free_all(headers);
  Pool(*api).Give(h, host);

  if (t.refused) return util::Fail(TransportError(request, std::move(*t.refused), {}));
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.limit_reached)) {
    if (!t.DeliverHead()) return util::Fail(std::move(*t.callback_error));
    return std::move(t.response);
  }
  if (t.callback_error) return util::Fail(std::move(*t.callback_error));

  std::optional<util::Error> cause;
  std::string cause_text;
  if ((rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT) && ctx.Done()) {
    cause = ctx.Err();
    cause_text = cause->message();
  } else {
    // curl's own text may quote a host or a header value from the answer.
    cause_text = error_buffer[0] != '\0' ? util::EscapeNonPrintable(TrimHeaderSpace(error_buffer))
                                         : api->easy_strerror(rc);
  }

  const bool body_failed = t.head_delivered || t.FinalHead();
  if (body_failed && t.handler == nullptr) {
    // Do: the answer arrived; what was read of its body is used.
    t.DeliverHead();
    return std::move(t.response);
  }
  if (body_failed && t.head_delivered) {
    if (cause) return util::Fail(util::Error::WithCause(cause_text, std::move(*cause)));
    return util::Fail(util::Error(cause_text));
  }
  return util::Fail(TransportError(request, std::move(cause_text), std::move(cause)));
}

}  // namespace

util::Result<Response> Do(const util::Context& ctx, const Request& request, size_t max_body) {
  Transfer t;
  t.ctx = &ctx;
  t.max_body = max_body;
  return Perform(ctx, request, t);
}

util::Result<Response> Stream(const util::Context& ctx, const Request& request,
                              const StreamHandler& handler) {
  Transfer t;
  t.ctx = &ctx;
  t.handler = &handler;
  return Perform(ctx, request, t);
}

}  // namespace platform::http
