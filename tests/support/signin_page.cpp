/*
 * Adds an HTML sign-in flow to a LocalService. "/cli" shows a form that carries the port and state
 * as hidden fields. "/cli/approve" reads them back from the posted form body, issues a key through
 * the shared SigninRoutes state and redirects to the loopback callback. "/cli/success" is a static
 * page. Both dynamic routes validate port and state the same way and answer failures with one 400
 * page. Text from the request or the user is HTML-escaped before it goes into a page.
 */
#include "signin_page.h"

#include <string>

#include "util/url.h"

namespace testsupport {
namespace {

// Covers element text and both single- and double-quoted attribute values. For example, a state
// a"b becomes a&quot;b and cannot end the value attribute early.
std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A loopback port as written in the query, or 0 when it is not one.
int ParsePort(const std::string& s) {
  // More than five characters are rejected before the digits are added up, so the sum stays at
  // most 99999 and cannot overflow. Examples: "8080" gives 8080; "0", "65536" and "+80" give 0.
  if (s.empty() || s.size() > 5) return 0;
  int port = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : 0;
}

constexpr const char* kStyle =
    "<style>body{font-family:sans-serif;max-width:32em;margin:4em auto;color:#222}"
    "button{font-size:1.1em;padding:.5em 2em}</style>";

// The title is put in the page as given; only constant titles are passed here.
Reply Page(int status, const std::string& title, const std::string& body) {
  return Reply{status,
               "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title>" +
                   kStyle + "</head>\n<body>\n<h1>" + title + "</h1>\n" + body + "</body></html>\n",
               "text/html; charset=utf-8"};
}

Reply BadLink() {
  return Page(400, "Sign-in link incomplete",
              "<p>This sign-in link lacks its port or state. Run <code>vantrel auth login</code> "
              "again.</p>\n");
}

}  // namespace

void AddSigninPage(LocalService& service, const SigninRoutes& signin, const SigninUser& user) {
  // user is captured by value, so the handler keeps its own copy after the call returns.
  service.handle("GET", "/cli", [user](const RecordedRequest& req) {
    const std::string port = req.Query("port");
    const std::string state = req.Query("state");
    if (ParsePort(port) == 0 || state.empty()) return BadLink();
    return Page(200, "Sign in to vantrel",
                "<p>The vantrel command line asks to sign in as <b>" +
                    HtmlEscape(user.first_name + " " + user.last_name) + "</b> (" +
                    HtmlEscape(user.email) +
                    ").</p>\n"
                    "<form method=\"post\" action=\"/cli/approve\">\n"
                    "<input type=\"hidden\" name=\"port\" value=\"" +
                    HtmlEscape(port) +
                    "\">\n"
                    "<input type=\"hidden\" name=\"state\" value=\"" +
                    HtmlEscape(state) +
                    "\">\n"
                    "<button type=\"submit\">Sign in</button>\n</form>\n");
  });

  service.handle("POST", "/cli/approve",
                 [signin = SigninRoutes(signin)](const RecordedRequest& req) mutable {
                   util::QueryValues form = util::ParseQuery(req.body);
                   const int port = ParsePort(form.Get("port"));
                   const std::string state = form.Get("state");
                   // Checked before IssueKey, so a rejected post issues no key.
                   if (port == 0 || state.empty()) return BadLink();
                   const std::string location = "http://127.0.0.1:" + std::to_string(port) +
                                                "/callback?state=" + util::QueryEscape(state) +
                                                "&key=" + util::QueryEscape(signin.IssueKey());
                   // 303: the browser follows with a GET, as a form post expects.
                   return Reply{303,
                                "<a href=\"" + HtmlEscape(location) + "\">Continue</a>\n",
                                "text/html; charset=utf-8",
                                {{"Location", location}}};
                 });

  service.handle("GET", "/cli/success", [](const RecordedRequest&) {
    return Page(200, "Signed in",
                "<p>You are signed in. You can close this tab and return to the terminal.</p>\n");
  });
}

}  // namespace testsupport
