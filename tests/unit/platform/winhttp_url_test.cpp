// The URL handling around WinHTTP: how an http(s) URL is split for the library and how a
// redirect's Location is resolved. Windows build only (the host client leaves both to libcurl).
#ifdef _WIN32
#include "platform/win32/winhttp_url.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(WinHttpUrlTest, ResolvesLocationsAsABrowserDoes) {
  const struct {
    const char* base;
    const char* location;
    const char* want;
  } cases[] = {
      {"http://h/a/b/c?q", "/x", "http://h/x"},
      {"http://h/a/b/c?q", "../r2?x=1", "http://h/a/r2?x=1"},
      {"http://h/a/b/c?q", "d", "http://h/a/b/d"},
      {"http://h/a/b/c?q", "?z", "http://h/a/b/c?z"},
      {"http://h/a/b/c?q", "", "http://h/a/b/c?q"},
      {"http://h/a/b/c?q", "#f", "http://h/a/b/c?q"},
      {"http://h/a/b/c?q", "//o:8/p", "http://o:8/p"},
      {"https://h/a", "http://o/./p/../q", "http://o/q"},
      {"https://h/a", "file:///etc/passwd", "file:///etc/passwd"},
      {"http://h", "x", "http://h/x"},
      {"http://h/a/b/", "./", "http://h/a/b/"},
      {"http://h/a/b/c", "../../../../x", "http://h/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveReference(c.base, c.location), c.want) << c.base << " + " << c.location;
  }
}

TEST(WinHttpUrlTest, SplitsHttpUrlsAndRefusesTheRest) {
  // The scheme matches case-blind, the brackets come off the IPv6 host, the fragment is left out
  // of the target, and ::1 counts as loopback.
  auto v6 = ParseHttpUrl("HTTPS://[::1]:8443/p?q=1#frag");
  ASSERT_TRUE(v6) << v6.error().message();
  EXPECT_TRUE(v6->secure);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 8443);
  EXPECT_EQ(v6->target, "/p?q=1");
  EXPECT_TRUE(IsLoopbackHost(v6->host));

  // With no path the target becomes "/", and the query's UTF-8 bytes for é are percent-encoded in
  // upper-case hex. The origin lower-cases the host and carries port 80 even when the URL gives
  // none, so it equals the origin written with :80.
  auto plain = ParseHttpUrl("http://Example.com?x=\xc3\xa9");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_FALSE(plain->secure);
  EXPECT_EQ(plain->port, 80);
  EXPECT_EQ(plain->target, "/?x=%C3%A9");
  EXPECT_EQ(plain->origin, "http://example.com:80");
  EXPECT_EQ(ParseHttpUrl("http://example.com:80/")->origin, plain->origin);

  // Each refused URL has an exact message. A URL with no scheme is reported as the empty scheme
  // "", and both a blank and a CR LF pair get the control-character message.
  const struct {
    const char* url;
    const char* error;
  } bad[] = {
      {"ftp://h/", "unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "unsupported protocol scheme \"file\""},
      {"h/p", "unsupported protocol scheme \"\""},
      {"http:///p", "no Host in request URL"},
      {"http://h:99999/", "invalid port \":99999\" after host"},
      {"http://u:p@h/", "user information in URLs is not supported"},
      {"http://h/a b", "invalid control character in URL"},
      {"http://h/a\r\nX: y", "invalid control character in URL"},
  };
  for (const auto& c : bad) {
    auto r = ParseHttpUrl(c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().message(), c.error) << c.url;
  }
}

}  // namespace
}  // namespace platform::http
#endif
