// The HTTP client on WinHTTP. One session serves the whole process, so connections to a host
// are reused. WinHTTP's own redirect handling is switched off: redirects are followed here,
// which keeps the limit of 10, the http/https rule, the proxy choice and the credentials rule
// the same on every hop. Requests are synchronous; a watcher thread closes the request handle
// when the context ends, which makes the blocked WinHTTP call return at once.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/win32/winhttp_api.h"
#include "platform/win32/winhttp_url.h"
#include "util/quote.h"

namespace platform::http {
namespace {

constexpr int kMaxRedirects = 10;
constexpr DWORD kReadBlock = 64 * 1024;

std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Go-style operation name: "Get", "Post".
std::string OpName(std::string_view method) {
  std::string op(method);
  for (size_t i = 0; i < op.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(op[i]);
    op[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return op;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

util::Error TransportError(const Request& request, std::string cause_text,
                           std::optional<util::Error> cause = std::nullopt) {
  std::string message = OpName(request.method) + " " + util::Quote(request.url) + ": " + cause_text;
  if (cause) return util::Error::WithCause(std::move(message), std::move(*cause));
  return util::Error(std::move(message));
}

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
      session.emplace(util::Fail("cannot open an HTTP session: " + WinHttpErrorText(GetLastError())));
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
  // Hands the handle over; this object no longer closes it.
  HINTERNET release() { return std::exchange(h_, nullptr); }

 private:
  const WinHttpApi& api_;
  HINTERNET h_;
};

// Closes the request handle in flight once the context ends. The request thread hands the
// handle over with Track and takes it back with Untrack; whoever holds it closes it.
class ContextWatch {
 public:
  ContextWatch(const util::Context& ctx, const WinHttpApi& api)
      : ctx_(ctx), api_(api), thread_([this] { Run(); }) {}
  ContextWatch(const ContextWatch&) = delete;
  ContextWatch& operator=(const ContextWatch&) = delete;
  ~ContextWatch() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // Takes charge of `request`; false (nothing taken) when the context has already ended.
  bool Track(HINTERNET request) {
    std::lock_guard lock(mu_);
    if (fired_) return false;
    current_ = request;
    return true;
  }
  // Gives the handle back: its value, or nullptr when the watcher already closed it.
  HINTERNET Untrack() {
    std::lock_guard lock(mu_);
    return std::exchange(current_, nullptr);
  }
  bool Fired() {
    std::lock_guard lock(mu_);
    return fired_;
  }

 private:
  void Run() {
    // Cancellation has no notification of its own; it is seen within one poll interval.
    // A deadline is met exactly.
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (ctx_.Done()) {
        fired_ = true;
        if (current_ != nullptr) api_.CloseHandle(std::exchange(current_, nullptr));
        return;
      }
      auto until = util::Context::Clock::now() + std::chrono::milliseconds(20);
      if (auto deadline = ctx_.Deadline(); deadline && *deadline < until) until = *deadline;
      cv_.wait_until(lock, until);
    }
  }

  const util::Context& ctx_;
  const WinHttpApi& api_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool fired_ = false;
  HINTERNET current_ = nullptr;
  std::thread thread_;  // last: starts after the fields above exist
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
  std::string phrase(Trim(Narrow(reason)));
  if (phrase.empty()) phrase = std::string(ReasonPhrase(r.status_code));
  r.status = std::to_string(r.status_code);
  if (!phrase.empty()) r.status += " " + phrase;

  VT_TRY_ASSIGN(std::wstring raw, QueryText(api, request, WINHTTP_QUERY_RAW_HEADERS_CRLF));
  std::string all = Narrow(raw);
  std::string_view rest(all);
  rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the status line
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || Trim(line).empty()) continue;
    r.headers.push_back(
        {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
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
    std::erase_if(hop.headers, [&](const HeaderField& h) { return SameName(h.name, name); });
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
  return Widen(block);
}

bool BodyShort(const Request& request, const Response& head, int64_t received) {
  if (request.method == "HEAD" || head.status_code < 200 || head.status_code == 204 ||
      head.status_code == 304) {
    return false;
  }
  return head.content_length >= 0 && received < head.content_length;
}

// One request with its redirects.
class Transfer {
 public:
  Transfer(const util::Context& ctx, const Request& request, const WinHttpApi& api,
           HINTERNET session)
      : ctx_(ctx), request_(request), api_(api), session_(session), watch_(ctx, api) {}

  // Do (handler == nullptr): the body read into memory up to `max_body`. Stream: the head and
  // the body handed to `handler`.
  util::Result<Response> Run(size_t max_body, const StreamHandler* handler) {
    Hop hop{request_.method, request_.url, request_.headers, request_.body};
    for (int redirects = 0;;) {
      auto url = ParseHttpUrl(hop.url);
      if (!url) return util::Fail(TransportError(request_, url.error().message()));
      auto header_block = HeaderBlock(hop.headers);
      if (!header_block) return util::Fail(TransportError(request_, header_block.error().message()));
      if (hop.body.size() > MAXDWORD) {
        return util::Fail(TransportError(request_, "request body too large"));
      }

      Handle connect(api_, api_.Connect(session_, Widen(url->host).c_str(), url->port, 0));
      if (connect.get() == nullptr) return util::Fail(ErrorBeforeHead(GetLastError()));
      const DWORD flags = (url->secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                          WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
      HINTERNET req =
          api_.OpenRequest(connect.get(), Widen(hop.method).c_str(), Widen(url->target).c_str(),
                           nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
      if (req == nullptr) return util::Fail(ErrorBeforeHead(GetLastError()));
      Configure(req, *url);
      if (!watch_.Track(req)) {
        api_.CloseHandle(req);
        return util::Fail(ErrorBeforeHead(ERROR_WINHTTP_OPERATION_CANCELLED));
      }
      // From here on the watcher may close `req` at any moment; Finish takes it back.

      bool ok = header_block->empty() ||
                api_.AddRequestHeaders(req, header_block->c_str(),
                                       static_cast<DWORD>(header_block->size()),
                                       WINHTTP_ADDREQ_FLAG_ADD);
      void* body = hop.body.empty() ? WINHTTP_NO_REQUEST_DATA : hop.body.data();
      const auto body_size = static_cast<DWORD>(hop.body.size());
      ok = ok && api_.SendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size,
                                  body_size, 0);
      ok = ok && api_.ReceiveResponse(req, nullptr);
      if (!ok) {
        DWORD err = GetLastError();
        Finish();
        return util::Fail(ErrorBeforeHead(err));
      }
      auto head = ReadHead(api_, req);
      if (!head) {
        const bool cancelled = watch_.Fired();
        Finish();
        if (cancelled) return util::Fail(ErrorBeforeHead(ERROR_WINHTTP_OPERATION_CANCELLED));
        return util::Fail(TransportError(request_, head.error().message()));
      }

      std::string location = head->HeaderValue("Location");
      if (!IsRedirect(head->status_code) || location.empty()) {
        return ReadBody(req, std::move(*head), max_body, handler);
      }
      Finish();
      if (++redirects > kMaxRedirects) {
        return util::Fail(
            TransportError(request_, "stopped after " + std::to_string(kMaxRedirects) + " redirects"));
      }
      std::string next = ResolveReference(hop.url, location);
      auto next_url = ParseHttpUrl(next);
      if (!next_url) return util::Fail(TransportError(request_, next_url.error().message()));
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
    // The watcher closes the handle at the deadline. The timeouts, a little later, are a
    // second guard for a WinHTTP that does not give up a blocked call when its handle is
    // closed.
    if (auto deadline = ctx_.Deadline()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - util::Context::Clock::now());
      int ms = static_cast<int>(std::clamp<int64_t>(left.count() + 250, 1, INT_MAX));
      api_.SetTimeouts(req, ms, ms, ms, ms);
    }
  }

  // Takes the request handle back from the watcher and closes it, unless the watcher already
  // did.
  void Finish() {
    if (HINTERNET h = watch_.Untrack()) api_.CloseHandle(h);
  }

  // The context's end, when that is why the request stopped.
  std::optional<util::Error> ContextEnded(DWORD err) {
    if (watch_.Fired() || (err == ERROR_WINHTTP_TIMEOUT && ctx_.Done())) return ctx_.Err();
    return std::nullopt;
  }

  util::Error ErrorBeforeHead(DWORD err) {
    if (auto ended = ContextEnded(err)) {
      return TransportError(request_, ended->message(), *ended);
    }
    return TransportError(request_, WinHttpErrorText(err));
  }

  util::Result<Response> ReadBody(HINTERNET req, Response head, size_t max_body,
                                  const StreamHandler* handler) {
    if (handler != nullptr && handler->on_response) {
      if (auto st = handler->on_response(head); !st) {
        Finish();
        return util::Fail(std::move(st).error());
      }
    }
    std::string block;
    if (handler != nullptr) block.resize(kReadBlock);
    int64_t received = 0;
    for (;;) {
      char* dest = block.data();
      DWORD want = kReadBlock;
      size_t kept = head.body.size();
      if (handler == nullptr) {
        // Do: read no further than the limit; the rest of the body is never read.
        size_t room = max_body - kept;
        if (room == 0) break;
        want = static_cast<DWORD>(std::min<size_t>(room, kReadBlock));
        head.body.resize(kept + want);
        dest = head.body.data() + kept;
      }
      DWORD got = 0;
      const bool ok = api_.ReadData(req, dest, want, &got);
      const DWORD err = ok ? 0 : GetLastError();
      if (handler == nullptr) head.body.resize(kept + (ok ? got : 0));
      if (!ok) {
        // Do: the answer arrived, and what was read of its body is used.
        if (handler == nullptr) break;
        Finish();
        if (auto ended = ContextEnded(err)) return util::Fail(std::move(*ended));
        return util::Fail(WinHttpErrorText(err));
      }
      if (got == 0) {
        if (handler != nullptr && BodyShort(request_, head, received)) {
          Finish();
          return util::Fail("unexpected EOF: " + std::to_string(received) + " of " +
                            std::to_string(head.content_length) + " bytes received");
        }
        break;
      }
      received += got;
      if (handler != nullptr) {
        if (auto st = handler->on_body(std::string_view(dest, got)); !st) {
          Finish();
          return util::Fail(std::move(st).error());
        }
      }
    }
    Finish();
    return head;
  }

  const util::Context& ctx_;
  const Request& request_;
  const WinHttpApi& api_;
  HINTERNET session_;
  ContextWatch watch_;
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
