// The HTTP client on WinHTTP. One session serves the whole process, so connections to a host
// are kept alive and reused, by concurrent requests too. WinHTTP's own redirect handling is
// switched off: redirects are followed here, which keeps the limit of 10, the http/https
// rule, the proxy choice, the credentials rule and the same-origin rule of requests that
// carry a secret the same on every hop. WinHTTP is used synchronously; the blocking calls run
// on a worker thread so that a request ends the moment its context does (see Worker).
// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/win32/utf16.h"
#include "platform/win32/winhttp_api.h"
#include "platform/win32/winhttp_url.h"
#include "platform/win32/winhttp_worker.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace platform::http {
namespace {

constexpr int kMaxRedirects = 10;
constexpr DWORD kReadBlock = 64 * 1024;

// The process-wide session: the system's proxy settings (automatic detection and scripts
// where the system supports them), no User-Agent.
util::Result<HINTERNET> Session(const WinHttpApi& api) {
  static std::once_flag once;
  static std::optional<util::Result<HINTERNET>> session;
  std::call_once(once, [&] {
    HINTERNET h = api.Open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    // Before Windows 8.1 the automatic access type does not exist.
    if (h == nullptr) {
      h = api.Open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                   WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (h == nullptr) {
      session.emplace(
          util::Fail("cannot open an HTTP session: " + WinHttpErrorText(GetLastError())));
    } else {
      session.emplace(h);  // never closed: requests may run until the process ends
    }
  });
  return *session;
}

// A WinHTTP handle closed when it goes out of scope.
class Handle {
 public:
  Handle(const WinHttpApi& api, HINTERNET h) : api_(api), h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != nullptr) api_.CloseHandle(h_);
  }
  HINTERNET get() const { return h_; }

 private:
  const WinHttpApi& api_;
  HINTERNET h_;
};

util::Result<std::wstring> QueryText(const WinHttpApi& api, HINTERNET request, DWORD what) {
  DWORD size = 0;
  api.QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                   WINHTTP_NO_HEADER_INDEX);
  DWORD err = GetLastError();
  if (err == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::wstring();
  if (err != ERROR_INSUFFICIENT_BUFFER) return util::Fail(WinHttpErrorText(err));
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!api.QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                        WINHTTP_NO_HEADER_INDEX)) {
    return util::Fail(WinHttpErrorText(GetLastError()));
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

// Status code, status text and header fields of the answer that has arrived.
util::Result<Response> ReadHead(const WinHttpApi& api, HINTERNET request) {
  Response r;
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!api.QueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return util::Fail(WinHttpErrorText(GetLastError()));
  }
  r.status_code = static_cast<int>(code);
  VT_TRY_ASSIGN(std::wstring reason, QueryText(api, request, WINHTTP_QUERY_STATUS_TEXT));
  std::string phrase(TrimHeaderSpace(win32::Narrow(reason)));
  if (phrase.empty()) phrase = std::string(ReasonPhrase(r.status_code));
  r.status = std::to_string(r.status_code);
  if (!phrase.empty()) r.status += " " + phrase;

  VT_TRY_ASSIGN(std::wstring raw, QueryText(api, request, WINHTTP_QUERY_RAW_HEADERS_CRLF));
  std::string all = win32::Narrow(raw);
  std::string_view rest(all);
  rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the status line
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || TrimHeaderSpace(line).empty()) continue;
    r.headers.push_back({std::string(TrimHeaderSpace(line.substr(0, colon))),
                         std::string(TrimHeaderSpace(line.substr(colon + 1)))});
  }

  std::string length = r.HeaderValue("Content-Length");
  int64_t n = -1;
  if (!length.empty()) {
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec != std::errc() || end != length.data() + length.size() || n < 0) n = -1;
  }
  r.content_length = n;
  return r;
}

bool IsRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// What one hop sends; redirects change it as a browser would.
struct Hop {
  std::string method;
  std::string url;
  std::vector<HeaderField> headers;
  std::string body;
};

// The request after a redirect to `next`: 301, 302 and 303 turn anything but GET and HEAD
// into a GET without a body; 307 and 308 repeat the request. Credentials are not sent to
// another origin.
void Redirect(Hop& hop, int code, std::string next, const std::string& old_origin,
              const std::string& new_origin) {
  auto drop = [&](std::string_view name) {
    std::erase_if(hop.headers,
                  [&](const HeaderField& h) { return util::EqualFoldASCII(h.name, name); });
  };
  if ((code == 301 || code == 302 || code == 303) && hop.method != "GET" && hop.method != "HEAD") {
    hop.method = "GET";
    hop.body.clear();
    drop("Content-Type");
    drop("Content-Length");
  }
  if (old_origin != new_origin) {
    drop("Authorization");
    drop("Proxy-Authorization");
    drop("Cookie");
  }
  hop.url = std::move(next);
}

// Header fields as WinHTTP takes them. A name or value holding a line break could smuggle in
// header fields of its own, so such a field is refused.
util::Result<std::wstring> HeaderBlock(const std::vector<HeaderField>& headers) {
  std::string block;
  for (const HeaderField& h : headers) {
    auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (h.name.empty() || std::any_of(h.name.begin(), h.name.end(), bad) ||
        h.name.find(':') != std::string::npos) {
      return util::Fail("invalid header field name " + util::Quote(h.name));
    }
    if (std::any_of(h.value.begin(), h.value.end(), bad)) {
      return util::Fail("invalid header field value for " + util::Quote(h.name));
    }
    block += h.name + ": " + h.value + "\r\n";
  }
  return win32::Widen(block);
}

// The number of body bytes the head announces: none for an answer that has no body, the
// Content-Length otherwise, or nothing when the length is not known in advance (no
// Content-Length, or a transfer coding, which takes precedence over it).
std::optional<int64_t> AnnouncedLength(const Request& request, const Response& head) {
  if (request.method == "HEAD" || head.status_code < 200 || head.status_code == 204 ||
      head.status_code == 304) {
    return 0;
  }
  if (!head.HeaderValue("Transfer-Encoding").empty() || head.content_length < 0) {
    return std::nullopt;
  }
  return head.content_length;
}

// One request with its redirects.
class Transfer {
 public:
  Transfer(const util::Context& ctx, const Request& request, const WinHttpApi& api,
           HINTERNET session)
      : ctx_(ctx),
        request_(request),
        api_(api),
        session_(session),
        stall_ms_(static_cast<int>(std::chrono::milliseconds(StallTimeout()).count())),
        worker_(ctx) {}

  // Do (handler == nullptr): the body read into memory up to `max_body`. Stream: the head and
  // the body handed to `handler`.
  util::Result<Response> Run(size_t max_body, const StreamHandler* handler) {
    Hop hop{request_.method, request_.url, request_.headers, request_.body};
    for (int redirects = 0;;) {
      auto url = ParseHttpUrl(hop.url);
      if (!url) return util::Fail(TransportError(request_, url.error().message()));
      auto header_block = HeaderBlock(hop.headers);
      if (!header_block)
        return util::Fail(TransportError(request_, header_block.error().message()));
      if (hop.body.size() > MAXDWORD) {
        return util::Fail(TransportError(request_, "request body too large"));
      }

      Handle connect(api_, api_.Connect(session_, win32::Widen(url->host).c_str(), url->port, 0));
      if (connect.get() == nullptr) return util::Fail(ErrorBeforeHead(GetLastError()));
      const DWORD flags = (url->secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                          WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
      Handle req(api_, api_.OpenRequest(connect.get(), win32::Widen(hop.method).c_str(),
                                        win32::Widen(url->target).c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
      if (req.get() == nullptr) return util::Fail(ErrorBeforeHead(GetLastError()));
      Configure(req.get(), *url);
      if (!header_block->empty() &&
          !api_.AddRequestHeaders(req.get(), header_block->c_str(),
                                  static_cast<DWORD>(header_block->size()),
                                  WINHTTP_ADDREQ_FLAG_ADD)) {
        return util::Fail(ErrorBeforeHead(GetLastError()));
      }

      Worker::Shared& shared = worker_.shared();
      shared.send_body = hop.body;
      auto sent = worker_.Call([api = &api_, h = req.get(), s = &shared] {
        void* body = s->send_body.empty() ? WINHTTP_NO_REQUEST_DATA : s->send_body.data();
        const auto size = static_cast<DWORD>(s->send_body.size());
        return api->SendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, size, size, 0) &&
               api->ReceiveResponse(h, nullptr);
      });
      if (!sent) return util::Fail(ContextError());
      if (!sent->first) return util::Fail(ErrorBeforeHead(sent->second));
      auto head = ReadHead(api_, req.get());
      if (!head) return util::Fail(TransportError(request_, head.error().message()));

      std::string location = head->HeaderValue("Location");
      if (!IsRedirect(head->status_code) || location.empty()) {
        return ReadBody(req.get(), std::move(*head), max_body, handler);
      }
      if (++redirects > kMaxRedirects) {
        return util::Fail(TransportError(
            request_, "stopped after " + std::to_string(kMaxRedirects) + " redirects"));
      }
      std::string next = ResolveReference(hop.url, location);
      auto next_url = ParseHttpUrl(next);
      if (!next_url) return util::Fail(TransportError(request_, next_url.error().message()));
      if (request_.redirects == Redirects::kSameOrigin && next_url->origin != url->origin) {
        return util::Fail(TransportError(request_, RefusedRedirectText(next_url->origin)));
      }
      Redirect(hop, head->status_code, std::move(next), url->origin, next_url->origin);
    }
  }

 private:
  void Configure(HINTERNET req, const HttpUrl& url) {
    // Redirects are followed by Run; cookies are not kept between requests.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    api_.SetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    // The loopback host (the sign-in callback, local services) is never reached through a
    // proxy.
    if (IsLoopbackHost(url.host)) {
      WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
      api_.SetOption(req, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
    }
    // A peer that sends nothing for the stall timeout ends the transfer: connecting, sending
    // and every wait for answer bytes are bounded by it. Name resolution keeps the system's
    // limit.
    api_.SetTimeouts(req, 0, stall_ms_, stall_ms_, stall_ms_);
    // The wait for the answer's head has a limit of its own (by default longer).
    DWORD head_ms = static_cast<DWORD>(stall_ms_);
    api_.SetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
  }

  // The cause of a failed WinHTTP call: the context's end when that came first, the stall
  // timeout in words, or the system's text.
  std::optional<util::Error> ContextCause(DWORD err) {
    if ((err == ERROR_WINHTTP_TIMEOUT || err == WSAETIMEDOUT) && ctx_.Done()) {
      return ctx_.Err().value_or(util::ErrCanceled());
    }
    return std::nullopt;
  }
  std::string CauseText(DWORD err) {
    if (err == ERROR_WINHTTP_TIMEOUT || err == WSAETIMEDOUT) {
      return "Operation too slow: nothing received in the last " +
             std::to_string(stall_ms_ / 1000) + " seconds";
    }
    return WinHttpErrorText(err);
  }

  util::Error ContextError() {
    util::Error cause = ctx_.Err().value_or(util::ErrCanceled());
    return TransportError(request_, cause.message(), cause);
  }

  util::Error ErrorBeforeHead(DWORD err) {
    if (ContextCause(err)) return ContextError();
    return TransportError(request_, CauseText(err));
  }

  // Reads the body of the final answer. The request handle is closed by the caller.
  util::Result<Response> ReadBody(HINTERNET req, Response head, size_t max_body,
                                  const StreamHandler* handler) {
    if (handler != nullptr && handler->on_response) {
      if (auto st = handler->on_response(head); !st) return util::Fail(std::move(st).error());
    }
    Worker::Shared& shared = worker_.shared();
    shared.read_buffer.resize(kReadBlock);
    // The body ends where its head says it does. Some WinHTTPs (Wine's) hand out whatever
    // else a peer sends on the connection before closing it; those bytes are no part of the
    // answer, and are never read.
    const std::optional<int64_t> announced = AnnouncedLength(request_, head);
    int64_t received = 0;
    for (;;) {
      DWORD want = kReadBlock;
      if (announced) {
        if (received >= *announced) break;
        want = static_cast<DWORD>(std::min<int64_t>(*announced - received, want));
      }
      if (handler == nullptr) {
        // Do: read no further than the limit; the rest of the body is never read.
        const size_t room = max_body - head.body.size();
        if (room == 0) break;
        want = static_cast<DWORD>(std::min<size_t>(room, want));
      }
      // Waits for what has arrived and takes no more than that: a read for a full buffer
      // would wait (in some WinHTTPs) until the buffer is full, and a stall would then lose
      // the bytes that did arrive.
      auto read = worker_.Call([api = &api_, req, want, s = &shared] {
        s->read_count = 0;
        DWORD available = 0;
        if (!api->QueryDataAvailable(req, &available)) return FALSE;
        if (available == 0) return TRUE;  // the end of the body
        return api->ReadData(req, s->read_buffer.data(), std::min(available, want), &s->read_count);
      });
      if (!read || !read->first) {
        // Do: the answer arrived, and what was read of its body is used.
        if (handler == nullptr) break;
        if (!read) return util::Fail(ctx_.Err().value_or(util::ErrCanceled()));
        if (auto cause = ContextCause(read->second)) return util::Fail(std::move(*cause));
        return util::Fail(CauseText(read->second));
      }
      const std::string_view block(shared.read_buffer.data(), shared.read_count);
      if (block.empty()) {
        if (handler != nullptr && announced && received < *announced) {
          return util::Fail("unexpected EOF: " + std::to_string(received) + " of " +
                            std::to_string(head.content_length) + " bytes received");
        }
        break;
      }
      received += static_cast<int64_t>(block.size());
      if (handler == nullptr) {
        head.body += block;
      } else if (auto st = handler->on_body(block); !st) {
        return util::Fail(std::move(st).error());
      }
    }
    return head;
  }

  const util::Context& ctx_;
  const Request& request_;
  const WinHttpApi& api_;
  HINTERNET session_;
  int stall_ms_;
  Worker worker_;
};

util::Result<Response> Perform(const util::Context& ctx, const Request& request, size_t max_body,
                               const StreamHandler* handler) {
  VT_TRY_ASSIGN(const WinHttpApi* api, LoadWinHttp());
  if (auto err = ctx.Err()) return util::Fail(TransportError(request, err->message(), *err));
  auto session = Session(*api);
  if (!session) return util::Fail(TransportError(request, session.error().message()));
  Transfer transfer(ctx, request, *api, *session);
  return transfer.Run(max_body, handler);
}

}  // namespace

util::Result<Response> Do(const util::Context& ctx, const Request& request, size_t max_body) {
  return Perform(ctx, request, max_body, nullptr);
}

util::Result<Response> Stream(const util::Context& ctx, const Request& request,
                              const StreamHandler& handler) {
  return Perform(ctx, request, 0, &handler);
}

}  // namespace platform::http
