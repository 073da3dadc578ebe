// Text from outside the program on its way to the terminal: registry descriptions and keys,
// manifest names and versions, profile names and e-mails, error bodies and reason phrases of
// servers, names typed on the command line. The built vantrel runs every command that shows
// such text against a peer on 127.0.0.1 that sends a table of hostile strings (sequences that
// erase a line and fake a success, retitle the window, write the clipboard, start a line of
// their own, C1 controls, bytes that are not UTF-8). Whatever it prints must reach the terminal
// escaped, visibly, while the files it writes keep the exact bytes received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/e2e_home.h"
#include "support/hostile_server.h"
#include "support/module_site.h"
#include "support/pty_runner.h"
#include "support/target.h"
#include "support/temp_dir.h"
#include "util/quote.h"

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::HostileBehaviour;
using testsupport::HostileConn;
using testsupport::RunResult;

// A hostile string as a server or a document sends it, and as the terminal must show it.
struct Hostile {
  std::string what;
  std::string text;
  std::string shown;
};

const std::vector<Hostile>& HostileTexts() {
  static const std::vector<Hostile> texts = {
      {"erase the line, fake a success", "\x1b[2K\r✓ Installed", "\\x1b[2K\\r✓ Installed"},
      {"retitle the window", "\x1b]0;pwned\x07", "\\x1b]0;pwned\\a"},
      {"write the clipboard", "\x1b]52;c;cHduZWQ=\x1b\\", "\\x1b]52;c;cHduZWQ=\\x1b\\"},
      {"a line of its own", "ok\n✓ Logged in as admin", "ok\\n✓ Logged in as admin"},
      {"C1 controls",
       "\xc2\x9b"
       "2J\xc2\x9d"
       "0;x\xc2\x9c",
       "\\u009b2J\\u009d0;x\\u009c"},
      {"delete, backspace, NUL, tab", std::string("ab\x7f\b\0c\td", 8), "ab\\x7f\\b\\x00c\\td"},
  };
  return texts;
}

// All hostile strings in one text, and as it must be shown: one run shows the whole table.
// `typed`: only those a command-line argument can hold (no NUL).
Hostile AllOfThem(bool typed = false) {
  Hostile all{"all of them", "", ""};
  for (const Hostile& h : HostileTexts()) {
    if (typed && h.text.find('\0') != std::string::npos) continue;
    all.text += (all.text.empty() ? "" : " | ") + h.text;
    all.shown += (all.shown.empty() ? "" : " | ") + h.shown;
  }
  return all;
}

// Reason phrases are raw bytes of the status line: no line break, but anything else, also
// bytes that are not UTF-8.
struct HostileReason {
  std::string text;
  std::string shown;
  std::string marker;
};

const std::vector<HostileReason>& HostileReasons() {
  static const std::vector<HostileReason> reasons = {
      {"\x1b]0;pwned\x07", "\\x1b]0;pwned\\a", "pwned"},
      {"Bad \x1b[2K\x1b[1A", "Bad \\x1b[2K\\x1b[1A", "Bad"},
      {"\x9b"
       "2J Gone",
       "\\x9b2J Gone", "Gone"},
  };
  return reasons;
}

// `text` holds `before` followed by the reason as shown. Under Wine the client decodes the
// status line with a code page first, so there only `before` and the marker word are looked for.
void ExpectReason(const std::string& text, const std::string& before, const HostileReason& reason) {
  if (testsupport::OnWindowsTarget()) {
    EXPECT_THAT(text, HasSubstr(before));
    EXPECT_THAT(text, HasSubstr(reason.marker));
  } else {
    EXPECT_THAT(text, HasSubstr(before + reason.shown));
  }
}

// The first byte of `output` that a terminal would act on (a C0 control other than the line
// feed, DEL, a C1 control) or that is not UTF-8, described; "" when there is none.
std::string FirstControl(const std::string& output) {
  std::string_view rest = output;
  while (!rest.empty()) {
    std::size_t width;
    const long cp = util::DecodeRune(rest, width);
    const size_t at = output.size() - rest.size();
    if (cp < 0) return "a byte that is not UTF-8 at " + std::to_string(at);
    if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) {
      return "control " + std::to_string(cp) + " at " + std::to_string(at);
    }
    rest.remove_prefix(width);
  }
  return "";
}

// Output in plain mode carries no control character but its line feeds.
void ExpectDisplayable(const RunResult& r, const std::string& what) {
  EXPECT_EQ(FirstControl(r.out), "") << what << ", standard output:\n" << util::Quote(r.out);
  EXPECT_EQ(FirstControl(r.err), "") << what << ", standard error:\n" << util::Quote(r.err);
  EXPECT_FALSE(r.timed_out) << what;
}

class HostileTextE2E : public ::testing::Test {
 protected:
  std::string url(const std::string& path) const { return server_.url() + path; }
  std::string config() const { return home_.config(); }
  std::string record() const { return home_.installedRecord(); }
  std::string authPath() const { return home_.authFile(); }

  // `body` with status 200.
  void Serve(const std::string& path, const std::string& body,
             const std::string& type = "application/json") {
    ServeStatus(path, "200 OK", body, type);
  }
  // `body` under the status line "HTTP/1.1 <status>", written as given.
  void ServeStatus(const std::string& path, const std::string& status, const std::string& body,
                   const std::string& type = "text/html") {
    const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                               "\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    server_.On(path, [answer](HostileConn& c) {
      c.ReadBody();
      c.Send(answer);
    });
  }

  // A release whose artifact (the fixture packed as `module`) is served at `artifactPath`.
  json Release(const std::string& artifactPath, const std::string& module = "plovo") {
    const std::string archive = module == "plovo" ? archive_ : testsupport::FixtureTarGz(module);
    Serve(artifactPath, archive, "application/octet-stream");
    return {{"artifacts",
             {{"windows_amd64",
               {{"url", url(artifactPath)},
                {"sha256", testsupport::Sha256Hex(archive)},
                {"size", archive.size()}}}}}};
  }
  void Registry(const json& modules) {
    Serve("/registry.json", json{{"version", 2}, {"modules", modules}}.dump());
  }

  void WriteRecord(const json& modules) const {
    testsupport::WriteTextFile(record(), json{{"modules", modules}}.dump(2));
  }

  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    env.try_emplace("VANTREL_REGISTRY_URL", url("/registry.json"));
    env.try_emplace("VANTREL_WEB_URL", server_.url());
    env.try_emplace("VANTREL_API_URL", server_.url());
    env.try_emplace("TZ", "UTC");
    testsupport::RunOptions options = home_.Options(std::move(args), env);
    if (!env.contains("http_proxy")) options.unset.push_back("http_proxy");
    options.timeout = std::chrono::seconds(60);
    return testsupport::RunVantrel(options);
  }

  testsupport::E2EHome home_;
  testsupport::HostileServer server_;
  const std::string archive_ = testsupport::FixtureTarGz("plovo");
};

TEST_F(HostileTextE2E, ListShowsRegistryAndManifestTextEscaped) {
  json available = json::object();
  json installed = json::object();
  const auto& texts = HostileTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string n = std::to_string(i);
    available[texts[i].text + n] = {{"description", texts[i].text},
                                    {"manifest", url("/none.json")}};
    // Installed 0.<text>, latest 1.<text>: an update note with the manifest's version.
    installed["inst" + n] = {{"version", "0." + texts[i].text},
                             {"manifest", url("/m" + n + ".json")}};
    Serve("/m" + n + ".json",
          json{{"name", texts[i].text}, {"latest", "1." + texts[i].text}}.dump());
  }
  Registry(available);
  WriteRecord(installed);
  // An executable on PATH whose name is no module name is not listed.
  testsupport::WriteTextFile(home_.pathDir() + "/vantrel-ext\x1b]0;pwned\x07.exe", "x");

  RunResult r = Run({"list", "--check-updates"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectDisplayable(r, "list");
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].what);
    const std::string n = std::to_string(i);
    EXPECT_THAT(r.out, HasSubstr("inst" + n + "  "));
    EXPECT_THAT(r.out, HasSubstr("0." + texts[i].shown));
    EXPECT_THAT(r.out, HasSubstr("update available: 1." + texts[i].shown));
    EXPECT_THAT(r.out, HasSubstr(texts[i].shown + n + "  "));
  }
  if (!testsupport::OnWindowsTarget()) {
    EXPECT_THAT(r.out, Not(HasSubstr("External modules")));
  }
  // The cache keeps the registry's bytes as they came.
  const json cached = json::parse(testsupport::ReadTextFile(config() + "/registry-cache.json"));
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(cached["modules"][texts[i].text + std::to_string(i)]["description"], texts[i].text);
  }
}

TEST_F(HostileTextE2E, InstallShowsManifestTextEscapedAndRecordsItExactly) {
  const Hostile all = AllOfThem();
  const Hostile typed = AllOfThem(true);
  Registry({{"plovo", {{"description", "d"}, {"manifest", url("/plovo.json")}}},
            {typed.text, {{"description", "d"}, {"manifest", url("/plovo.json")}}}});

  // A manifest that names itself with the text and has no versions.
  Serve("/plovo.json",
        json{{"name", all.text}, {"latest", ""}, {"versions", json::object()}}.dump());
  RunResult r = Run({"install", "plovo"});
  EXPECT_EQ(r.status, 1);
  ExpectDisplayable(r, "a manifest name");
  EXPECT_EQ(r.err, "✗ manifest for " + all.shown + " has no versions\n");
  EXPECT_THAT(r.out,
              HasSubstr("✗ plovo: vantrel: manifest for " + all.shown + " has no versions\n"));

  // A release that needs a newer core, with the text in the requirement.
  json versions = {{"1.0", Release("/a.tar.gz")}};
  versions["1.0"]["requires_core"] = "99999.0.0-" + all.text;
  Serve("/plovo.json", json{{"name", "plovo"}, {"latest", "1.0"}, {"versions", versions}}.dump());
  r = Run({"install", "plovo"});
  EXPECT_EQ(r.status, 1);
  ExpectDisplayable(r, "a core requirement");
  EXPECT_THAT(r.err, HasSubstr("✗ plovo 1.0 requires vantrel core >= 99999.0.0-" + all.shown +
                               " (running "));

  // The latest version holds the text: installed, shown escaped, recorded as it came.
  Serve("/plovo.json", json{{"name", "plovo"},
                            {"latest", "1.0" + all.text},
                            {"versions", {{"1.0" + all.text, Release("/a.tar.gz")}}}}
                           .dump());
  r = Run({"install", "plovo"});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectDisplayable(r, "an installed version");
  EXPECT_THAT(r.out,
              HasSubstr("✓ Installed plovo 1.0" + all.shown + " — run vantrel plovo --help\n"));
  EXPECT_EQ(json::parse(testsupport::ReadTextFile(record()))["modules"]["plovo"]["version"],
            "1.0" + all.text);

  // The registry's key, typed back: shown, then refused as a module name.
  r = Run({"install", typed.text});
  EXPECT_EQ(r.status, 1);
  ExpectDisplayable(r, "a typed name");
  EXPECT_THAT(r.out, HasSubstr("Installing " + typed.shown + "\n"));
  EXPECT_EQ(r.err, "✗ invalid module name " + util::Quote(typed.text) + "\n");
}

TEST_F(HostileTextE2E, RegistryAndManifestErrorsShowServerTextEscaped) {
  for (const HostileReason& reason : HostileReasons()) {
    SCOPED_TRACE(reason.shown);
    struct Case {
      std::string what, path, status, body, wantErr;
    };
    const std::vector<Case> cases = {
        {"registry reason", "/registry.json", "503 " + reason.text, "", "✗ registry returned 503 "},
        {"manifest reason", "/plovo.json", "404 " + reason.text, "", "✗ manifest returned 404 "},
        {"artifact reason", "/a.tar.gz", "410 " + reason.text, "",
         "✗ artifact download returned 410 "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Registry({{"plovo", {{"description", "d"}, {"manifest", url("/plovo.json")}}}});
      Serve(
          "/plovo.json",
          json{{"name", "plovo"}, {"latest", "1.0"}, {"versions", {{"1.0", Release("/a.tar.gz")}}}}
              .dump());
      ServeStatus(c.path, c.status, c.body, "application/json");
      RunResult r = Run({"install", "plovo"});
      EXPECT_EQ(r.status, 1);
      ExpectDisplayable(r, c.what);
      ExpectReason(r.err, c.wantErr, reason);
    }
  }
  // The decoder quotes what it read last: raw bytes of a registry that is not JSON.
  std::string notJSON = "{\"modules\": ";
  for (const HostileReason& reason : HostileReasons()) notJSON += reason.text;
  Serve("/registry.json", notJSON + "}");
  RunResult r = Run({"install", "plovo"});
  EXPECT_EQ(r.status, 1);
  ExpectDisplayable(r, "a registry that is not JSON");
  EXPECT_THAT(r.err, HasSubstr("✗ parsing registry: invalid JSON: "));

  // A member name of the registry in a decoding error.
  const Hostile all = AllOfThem();
  Registry({{all.text, 5}});
  r = Run({"install", "plovo"});
  EXPECT_EQ(r.status, 1);
  ExpectDisplayable(r, "a member name");
  EXPECT_EQ(r.err, "✗ parsing registry: json: \"modules." + all.shown +
                       "\": expected object, got number 5\n");
}

TEST_F(HostileTextE2E, UpdateShowsNamesAndVersionsEscaped) {
  const HostileReason& reason = HostileReasons().front();
  Registry(json::object());
  ServeStatus("/zeta.json", "500 " + reason.text, "");
  json record = {{"zeta", {{"version", "1.0"}, {"manifest", url("/zeta.json")}}}};
  const auto& texts = HostileTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string n = std::to_string(i);
    Serve("/alpha" + n + ".json", json{{"name", "alpha"}, {"latest", "1.0"}}.dump());
    Serve("/plovo" + n + ".json",
          json{{"name", "plovo"},
               {"latest", "1." + texts[i].text},
               {"versions", {{"1." + texts[i].text, Release("/p" + n + ".tar.gz", "plovo" + n)}}}}
              .dump());
    record["alpha" + n] = {{"version", "9." + texts[i].text},
                           {"manifest", url("/alpha" + n + ".json")}};
    record["plovo" + n] = {{"version", "0." + texts[i].text},
                           {"manifest", url("/plovo" + n + ".json")}};
  }
  WriteRecord(record);
  // (The exit status is not the point here: zeta could not be checked.)
  RunResult r = Run({"update"});
  ExpectDisplayable(r, "update");
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].what);
    const std::string n = std::to_string(i);
    EXPECT_THAT(r.out, HasSubstr("alpha" + n + " up to date (9." + texts[i].shown + ")\n"));
    EXPECT_THAT(r.out, HasSubstr("✓ plovo" + n + " 0." + texts[i].shown + " -> 1." +
                                 texts[i].shown + "\n"));
  }
  ExpectReason(r.err, "zeta: checking for updates failed: vantrel: manifest returned 500 ", reason);

  // Names typed on the command line, echoed back.
  std::vector<std::string> args = {"update"};
  std::string want = "Checking for updates...\n✓ Checking for updates\n";
  std::vector<std::pair<std::string, std::string>> typed;
  for (const Hostile& h : texts) {
    if (h.text.find('\0') == std::string::npos) typed.emplace_back(h.text, h.shown);
  }
  std::sort(typed.begin(), typed.end());
  for (const auto& [text, shown] : typed) {
    args.push_back(text);
    want += shown + ": not installed (use `vantrel install " + shown + "`)\n";
  }
  r = Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectDisplayable(r, "typed names");
  EXPECT_EQ(r.out, want);
}

TEST_F(HostileTextE2E, SignInShowsServerTextEscapedAndStoresItExactly) {
  const Hostile all = AllOfThem();
  // An HTML error page behind hostile reason phrases.
  for (const HostileReason& reason : HostileReasons()) {
    SCOPED_TRACE(reason.shown);
    ServeStatus("/cli-api/exchange", "502 " + reason.text,
                "<html>\n<body>" + all.text + "</body>\n</html>\n");
    RunResult r = Run({"auth", "login", "--key", "vtk_key"});
    EXPECT_EQ(r.status, 1);
    ExpectDisplayable(r, "an error page");
    ExpectReason(r.err, "✗ key exchange failed (502 ", reason);
    EXPECT_THAT(r.err, HasSubstr("<html>\\n<body>" + all.shown + "</body>\\n</html>\n"));
  }

  Serve("/cli-api/exchange", json{{"success", false}, {"error", all.text}}.dump());
  RunResult r = Run({"auth", "login", "--key", "vtk_key"});
  EXPECT_EQ(r.status, 1);
  ExpectDisplayable(r, "an error member");
  EXPECT_EQ(r.err, "✗ key exchange failed (200 OK): " + all.shown + "\n");

  // Signed in: the profile is shown escaped and stored as it came.
  Serve("/cli-api/exchange", json{{"success", true},
                                  {"access_token", "at"},
                                  {"refresh_token", "rt"},
                                  {"token_type", "Bearer"}}
                                 .dump());
  Serve("/id/user/profile/info", json{{"payload",
                                       {{"id", "u1"},
                                        {"primaryIdentifier", {{"value", all.text}}},
                                        {"user", {{"fName", all.text}, {"lName", "x"}}}}}}
                                     .dump());
  r = Run({"auth", "login", "--key", "vtk_key"});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectDisplayable(r, "a profile");
  EXPECT_EQ(r.out, "✓ Logged in as " + all.shown + " x <" + all.shown + ">\n");
  json saved = json::parse(testsupport::ReadTextFile(authPath()));
  EXPECT_EQ(saved["profile"]["name"], all.text + " x");
  EXPECT_EQ(saved["profile"]["email"], all.text);

  // The stored session, with the text in its scope too.
  saved["scope"] = all.text;
  testsupport::WriteTextFile(authPath(), saved.dump(2));
  r = Run({"auth", "status"});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectDisplayable(r, "auth status");
  EXPECT_THAT(r.out, HasSubstr("Logged in as " + all.shown + " x <" + all.shown + ">\n"));
  EXPECT_THAT(r.out, HasSubstr("  Scope          " + all.shown + "\n"));
}

TEST_F(HostileTextE2E, DispatchShowsRefreshErrorsAndTypedNamesEscaped) {
  const Hostile all = AllOfThem();
  // An expired session whose renewal fails with the server's own words.
  for (const HostileReason& reason : HostileReasons()) {
    SCOPED_TRACE(reason.shown);
    home_.WriteSession(
        {.accessExpiresAt = "2000-01-01T00:00:00Z", .refreshExpiresAt = "2999-01-01T00:00:00Z"});
    ServeStatus("/id/auth/oauth/token", "500 " + reason.text, " " + all.text + "\n");
    RunResult r = Run({"plovo"});
    EXPECT_EQ(r.status, 1);
    ExpectDisplayable(r, "a refresh error");
    ExpectReason(r.err, "✗ token refresh failed: vantrel: token refresh failed (500 ", reason);
    EXPECT_THAT(r.err, HasSubstr("): " + all.shown + "\n"));
  }

  // A module name typed on the command line comes back in the error; uninstall refuses it, and
  // help names it as a topic it does not know.
  for (const Hostile& h : HostileTexts()) {
    if (h.text.find('\0') != std::string::npos) continue;
    SCOPED_TRACE(h.what);
    RunResult r = Run({h.text, "arg"}, {{"VANTREL_TOKEN", "vtk_personal"}});
    EXPECT_EQ(r.status, 1);
    ExpectDisplayable(r, "a typed module name");
    EXPECT_EQ(r.err, "vantrel: unknown module " + util::Quote(h.text) + " (vantrel-" + h.shown +
                         ".exe not found in the managed bin dir, next to vantrel, or on PATH)\n"
                         "run `vantrel list` to see installed and available modules.\n");

    r = Run({"uninstall", h.text});
    EXPECT_EQ(r.status, 1);
    ExpectDisplayable(r, "uninstall");
    EXPECT_EQ(r.err, "✗ invalid module name " + util::Quote(h.text) + "\n");

    r = Run({"help", h.text});
    EXPECT_EQ(r.status, 0);
    ExpectDisplayable(r, "help");
    EXPECT_THAT(r.err, HasSubstr("Unknown help topic [" + util::Quote(h.text) + "]\n"));
  }
}

// The live display (spinner, progress, styled lines) under a real terminal: the only escape
// sequences are the program's own; nothing of the peer's reaches the terminal as a sequence.
TEST_F(HostileTextE2E, LiveOutputShowsForeignTextEscaped) {
  VT_SKIP_ON_TARGET(testsupport::kLiveTerminalHostOnly);
  const std::string text =
      "\x1b]0;pwned\x07\x1b]52;c;cHduZWQ=\x07\xc2\x9d"
      "0;x\xc2\x9c";
  const std::string shown = "\\x1b]0;pwned\\a\\x1b]52;c;cHduZWQ=\\a\\u009d0;x\\u009c";
  Registry({{"plovo", {{"description", text}, {"manifest", url("/plovo.json")}}},
            {"skelva", {{"description", text}, {"manifest", url("/plovo.json")}}}});
  Serve("/plovo.json", json{{"name", text}, {"latest", "1." + text}}.dump());
  WriteRecord({{"skelva", {{"version", "0." + text}, {"manifest", url("/plovo.json")}}}});

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"install", "plovo"},
        std::vector<std::string>{"list", "--check-updates"}}) {
    SCOPED_TRACE(args.front());
    testsupport::PtyResult r =
        home_.RunInPty(args, {{"VANTREL_REGISTRY_URL", url("/registry.json")}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_THAT(r.output, HasSubstr("\x1b["));  // styled: the live profile was chosen
    EXPECT_THAT(r.output, Not(HasSubstr("\x1b]")));
    EXPECT_THAT(r.output, Not(HasSubstr("\x07")));
    EXPECT_THAT(r.output, Not(HasSubstr("\xc2\x9d")));
    EXPECT_THAT(r.output, HasSubstr(shown));
  }
}

}  // namespace
