// Parts of the HTTP client that do not depend on the platform's transport.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/env.h"
#include "platform/http.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace platform::http {

namespace {

// Go-style operation name: "Get", "Post".
std::string OpName(std::string_view method) {
  // Lowercases the whole method, then uppercases its first ASCII letter: "POST" becomes "post",
  // then "Post". An empty method stays empty, and a method starting with a non-letter keeps that
  // character.
  std::string op = util::ToLowerASCII(method);
  if (!op.empty() && op[0] >= 'a' && op[0] <= 'z') op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return op;
}

}  // namespace

std::string Response::HeaderValue(std::string_view name) const {
  // Letter case is ignored in the match, so "content-length" finds "Content-Length".
  auto same = [&](const HeaderField& h) { return util::EqualFoldASCII(h.name, name); };
  // This is a linear scan where the first match wins, so for a repeated header field only the
  // first value is returned. A missing field and a field with an empty value both give "".
  auto it = std::find_if(headers.begin(), headers.end(), same);
  return it == headers.end() ? "" : it->value;
}

std::chrono::seconds StallTimeout() {
  std::string text = GetenvOr("VANTREL_HTTP_STALL_TIMEOUT");
  long long seconds = 0;
  // from_chars accepts no leading spaces or "+", so " 5" and "+5" are malformed. "30s" parses but
  // leaves `end` short of the text's end. A number too large for long long sets `ec`. All of these
  // fall back to the default below.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // An unset, malformed or non-positive value leaves the default.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || seconds < 1) {
    return kDefaultStallTimeout;
  }
  // Values above one day are capped rather than refused: 100000 gives 86400 seconds.
  return std::chrono::seconds(std::min<long long>(seconds, 24 * 3600));
}

std::string RefusedRedirectText(std::string_view target_origin) {
  return "refusing to follow a redirect to another origin " + util::Quote(target_origin);
}

std::string_view TrimHeaderSpace(std::string_view s) { return util::Trim(s, " \t\r\n"); }

util::Error TransportError(const Request& request, std::string cause_text,
                           std::optional<util::Error> cause) {
  std::string message = OpName(request.method) + " " + util::Quote(request.url) + ": " + cause_text;
  // Passing the cause along keeps it in the chain, so util::Is can still recognise, for example, a
  // context's deadline error through this wrapper.
  if (cause) return util::Error::WithCause(std::move(message), std::move(*cause));
  return util::Error(std::move(message));
}

std::string_view ReasonPhrase(int status_code) {
  // Only the codes listed below have a phrase.
  switch (status_code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 511:
      return "Network Authentication Required";
    // Any unlisted code, such as 207 or 599, gets "".
    default:
      return "";
  }
}

}  // namespace platform::http
