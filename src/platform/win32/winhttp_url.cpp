/*
 * Parses absolute http and https URLs into host, port, request target and origin for WinHTTP, and
 * resolves redirect references against a base URL. Split breaks a URL into scheme, authority, path
 * and query after dropping any fragment, and both ParseHttpUrl and ResolveReference start from it.
 * ResolveReference then rebuilds paths with RemoveDotSegments and reassembles the parts with Join.
 * None of the functions keep state between calls.
 */
#include "platform/win32/winhttp_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "util/ascii.h"
#include "util/quote.h"

namespace platform::http {
namespace {

// The scheme of `url` ("http"), or "" when it does not begin with one.
std::string_view SchemeOf(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (size_t i = 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return url.substr(0, i);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// The views point into the string given to Split and are valid only while it lives; has_authority
// tells an empty authority after "//" apart from none at all.
struct Parts {
  std::string_view scheme, authority, path, query;  // query with its "?", if any
  bool has_authority = false;
};

// RFC 3986 appendix B, fragment dropped.
Parts Split(std::string_view url) {
  Parts p;
  // With no '#', find gives npos and substr keeps the whole string.
  url = url.substr(0, url.find('#'));
  p.scheme = SchemeOf(url);
  if (!p.scheme.empty()) url.remove_prefix(p.scheme.size() + 1);
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    size_t end = url.find_first_of("/?");
    p.authority = url.substr(0, end);
    p.has_authority = true;
    // For example, "//h:8080/a?b" gives authority "h:8080" and leaves "/a?b"; with neither '/' nor
    // '?' after the authority, nothing is left.
    url = end == std::string_view::npos ? std::string_view() : url.substr(end);
  }
  size_t q = url.find('?');
  p.path = url.substr(0, q);
  if (q != std::string_view::npos) p.query = url.substr(q);
  return p;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // Traces: "/a/b/../c" gives "/a/c", "/a/b/.." gives "/a/", and a ".." above the root is dropped,
  // so "/../x" gives "/x".
  std::vector<std::string_view> out;
  const bool absolute = path.starts_with('/');
  bool trailing_slash = false;
  size_t pos = absolute ? 1 : 0;
  // The loop also runs for the text after the last slash, so a trailing empty segment is kept:
  // "/a/" yields segments "a" and "", which join back to "/a/".
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    const bool last = end == path.size();
    trailing_slash = false;
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else if (segment == ".") {
      trailing_slash = true;
    } else {
      out.push_back(segment);
    }
    if (last) break;
    pos = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  // A final "." or ".." names a directory, so the result ends with a slash.
  if (trailing_slash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

// The authority is written only when the parts had one; the query already carries its '?'.
std::string Join(const Parts& p, std::string_view scheme) {
  std::string out(scheme);
  out += ':';
  if (p.has_authority) {
    out += "//";
    out += p.authority;
  }
  out += p.path;
  out += p.query;
  return out;
}

}  // namespace

util::Result<HttpUrl> ParseHttpUrl(std::string_view url) {
  // Spaces and control bytes anywhere reject the URL before it is split.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || u == ' ';
      })) {
    return util::Fail("invalid control character in URL");
  }
  Parts p = Split(url);
  const std::string scheme = util::ToLowerASCII(p.scheme);
  if (scheme != "http" && scheme != "https") {
    return util::Fail("unsupported protocol scheme " + util::Quote(p.scheme));
  }
  if (p.authority.find('@') != std::string_view::npos) {
    return util::Fail("user information in URLs is not supported");
  }
  HttpUrl out;
  out.secure = scheme == "https";
  out.port = out.secure ? 443 : 80;

  std::string_view host = p.authority;
  std::string_view port;
  // Bracketed IPv6: "[::1]:8080" gives host "::1" and port "8080"; anything after ']' other than
  // ':' is rejected.
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return util::Fail("missing ']' in host");
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return util::Fail("invalid port after host");
    if (!rest.empty()) port = rest.substr(1);
    host = host.substr(1, close - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return util::Fail("no Host in request URL");
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars must consume every character, so "80x", "+80", "0" and "70000" are all rejected.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return util::Fail("invalid port " + util::Quote(":" + std::string(port)) + " after host");
    }
    out.port = static_cast<uint16_t>(value);
  }
  out.host = std::string(host);
  out.origin = scheme + "://" + util::ToLowerASCII(host) + ":" + std::to_string(out.port);

  std::string target = p.path.empty() ? "/" : std::string(p.path);
  target += p.query;
  // Each byte at or above 0x80 becomes '%' and two uppercase hex digits, so the UTF-8 bytes 0xC3
  // 0xA9 become "%C3%A9"; ASCII, including existing escapes, is copied as is.
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : target) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      out.target += '%';
      out.target += kHex[u >> 4];
      out.target += kHex[u & 15];
    } else {
      out.target += c;
    }
  }
  return out;
}

std::string ResolveReference(std::string_view base, std::string_view ref) {
  Parts r = Split(ref);
  if (!r.scheme.empty()) {
    // An absolute reference: only its dot segments are removed.
    Parts abs = r;
    std::string path = RemoveDotSegments(r.path);
    abs.path = path;
    return Join(abs, r.scheme);
  }
  Parts b = Split(base);
  Parts t;
  std::string path;
  if (r.has_authority) {
    t.authority = r.authority;
    t.has_authority = true;
    path = RemoveDotSegments(r.path);
    t.query = r.query;
  } else {
    t.authority = b.authority;
    t.has_authority = b.has_authority;
    if (r.path.empty()) {
      path = std::string(b.path);
      t.query = r.query.empty() ? b.query : r.query;
    } else {
      if (r.path.starts_with('/')) {
        path = RemoveDotSegments(r.path);
      } else {
        std::string merged;
        if (b.has_authority && b.path.empty()) {
          merged = "/";
          merged += r.path;
        } else {
          size_t slash = b.path.rfind('/');
          // The base path is kept up to and including its last slash, or dropped when it has none.
          merged = std::string(b.path.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
          merged += r.path;
        }
        path = RemoveDotSegments(merged);
      }
      t.query = r.query;
    }
  }
  t.path = path;
  return Join(t, b.scheme);
}

// Compared without regard to case; an IPv6 host is matched without brackets, as HttpUrl stores it.
bool IsLoopbackHost(std::string_view host) {
  std::string h = util::ToLowerASCII(host);
  return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

}  // namespace platform::http
