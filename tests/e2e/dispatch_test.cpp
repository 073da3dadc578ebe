// The dispatch road end to end: the built vantrel runs the fixture module, installed under
// the name vantrel-<module>.exe, with the session's variables, the user's arguments, the
// core's standard streams, and hands its exit status back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/e2e_home.h"
#include "support/local_service.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using testsupport::ReadTextFile;
using testsupport::RunResult;
using testsupport::SessionJSON;
using testsupport::UTCFromNow;
using testsupport::WriteTextFile;

constexpr const char* kTokenPath = "/id/auth/oauth/token";

constexpr const char* kNotSignedIn =
    "✗ not signed in, run `vantrel auth login`\n"
    "  sign in first: vantrel auth login\n";
constexpr const char* kSessionExpired =
    "✗ session expired, run `vantrel auth login`\n"
    "  run `vantrel auth login` to sign in again\n";

void CopyExecutable(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms(0755));
}

// A file named like a module that the system refuses to run.
void PutBrokenModule(const std::string& path) {
  WriteTextFile(path, "not a program\n");
  fs::permissions(path, fs::perms(0755));
}

// What the fixture module recorded: its arguments and its whole environment.
struct Record {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<std::string> envNames;  // in order, duplicates kept
};

Record ReadRecord(const std::string& path) {
  auto j = nlohmann::json::parse(ReadTextFile(path));
  Record r;
  r.args = j["args"].get<std::vector<std::string>>();
  for (const std::string entry : j["env"]) {
    auto eq = entry.find('=');
    r.env[entry.substr(0, eq)] = entry.substr(eq + 1);
    r.envNames.push_back(entry.substr(0, eq));
  }
  return r;
}

// The entries in which two environments differ, one a line ("NAME: got \"x\", want \"y\""
// or "missing"), so that a failure shows only these and not two whole environments.
std::string Differences(const std::map<std::string, std::string>& got,
                        const std::map<std::string, std::string>& want) {
  std::string out;
  auto show = [](const std::map<std::string, std::string>& env, const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string("missing") : "\"" + it->second + "\"";
  };
  std::set<std::string> names;
  for (const auto& [name, value] : got) names.insert(name);
  for (const auto& [name, value] : want) names.insert(name);
  for (const auto& name : names) {
    if (show(got, name) != show(want, name)) {
      out += name + ": got " + show(got, name) + ", want " + show(want, name) + "\n";
    }
  }
  return out;
}

// Each test gets a fresh scratch home (support/e2e_home.h) with only its own directory on
// PATH, and the local service as the identity API.
class DispatchRoad : public ::testing::Test {
 protected:
  testsupport::RunOptions Options(std::vector<std::string> args) const {
    return home_.Options(std::move(args),
                         {{"PATH", pathDir_}, {"VANTREL_API_URL", service_.url()}});
  }
  RunResult Vantrel(std::vector<std::string> args,
                    const std::map<std::string, std::string>& env = {}) const {
    auto options = Options(std::move(args));
    for (const auto& [name, value] : env) options.env[name] = value;
    return testsupport::RunVantrel(options);
  }

  void InstallModule(const std::string& name) const { home_.InstallFixtureModule(name); }
  void SignIn(const std::string& access, const std::string& refresh,
              const std::string& expiresAt) const {
    home_.WriteSession({access, refresh, expiresAt});
  }
  bool ModuleRan() const { return fs::exists(record_); }

  // An address where nothing listens: a service that was started and stopped again.
  static std::string DeadURL() {
    testsupport::LocalService stopped;
    return stopped.url();
  }

  testsupport::LocalService service_;
  testsupport::E2EHome home_;
  std::string configDir_ = home_.config();
  std::string binDir_ = home_.bin();
  std::string authPath_ = home_.authFile();
  std::string pathDir_ = home_.pathDir();
  std::string cwdDir_ = home_.cwd();
  std::string record_ = home_.moduleRecord();
};

// The version the binary under test hands to modules, from its version line.
std::string CoreVersion() {
  testsupport::RunOptions options;
  options.args = {"version", "--plain"};
  auto result = testsupport::RunVantrel(options);
  const std::string prefix = "vantrel ";
  auto end = result.out.find(" (commit ");
  if (!result.out.starts_with(prefix) || end == std::string::npos) return "<unknown>";
  return result.out.substr(prefix.size(), end - prefix.size());
}

TEST_F(DispatchRoad, ModuleGetsTheSessionVariablesOnTopOfTheCoreEnvironment) {
  InstallModule("plovo");
  // The expiry's fraction is cut off and its offset turned into UTC.
  SignIn("at-valid", "rt-1", "2099-09-11T22:27:15.9+03:00");
  const std::string before = ReadTextFile(authPath_);

  // The core's own environment, as a program started the same way sees it.
  auto direct = testsupport::RunProgram(testsupport::FixtureModule(), Options({}));
  ASSERT_EQ(direct.status, 0);
  Record core = ReadRecord(record_);
  fs::remove(record_);

  // Inherited variables of the same names are overridden, not duplicated.
  auto result = Vantrel(
      {"plovo"}, {{"VANTREL_ACCESS_TOKEN", "inherited"}, {"VANTREL_CORE_VERSION", "inherited"}});
  ASSERT_EQ(result.status, 0) << result.err;
  Record module = ReadRecord(record_);

  std::map<std::string, std::string> want = core.env;
  want["VANTREL_ACCESS_TOKEN"] = "at-valid";
  want["VANTREL_TOKEN_EXPIRES_AT"] = "2099-09-11T19:27:15Z";
  want["VANTREL_AUTH_FILE"] = testsupport::TargetPath(authPath_);
  want["VANTREL_CORE_VERSION"] = CoreVersion();
  EXPECT_EQ(Differences(module.env, want), "");
  EXPECT_EQ(std::set<std::string>(module.envNames.begin(), module.envNames.end()).size(),
            module.envNames.size())
      << "a variable occurs twice";
  // A valid session is used as it is: no request, and the file is not rewritten.
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(ReadTextFile(authPath_), before);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST_F(DispatchRoad, ArgumentsStreamsAndExitStatusPassThrough) {
  InstallModule("plovo");
  SignIn("at-valid", "rt-1", UTCFromNow(3600));
  const std::vector<std::string> args = {"report",    "--json", "--plain", "",
                                         "two words", "-h",     "--",      "ü"};
  struct Case {
    std::string exit;
    int status;
    std::string hint;
  } cases[] = {
      {"0", 0, ""},
      {"2", 2, ""},
      {"7", 7, ""},
      // A module reports that it does not fit this core with 5; the hint names it as typed.
      {"5", 5, "Run 'vantrel update plovo' to get a compatible version.\n"},
  };
  for (const auto& c : cases) {
    auto options = Options({"plovo"});
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env["VANTREL_FIXTURE_EXIT"] = c.exit;
    options.env["VANTREL_FIXTURE_STDOUT"] = "module output\n";
    options.env["VANTREL_FIXTURE_STDERR"] = "module error\n";
    options.env["VANTREL_FIXTURE_ECHO"] = "1";
    options.stdin_data = "from the user's input\n";
    auto result = testsupport::RunVantrel(options);
    EXPECT_EQ(result.status, c.status) << c.exit;
    EXPECT_EQ(result.out, "module output\nfrom the user's input\n") << c.exit;
    EXPECT_EQ(result.err, "module error\n" + c.hint) << c.exit;
    EXPECT_EQ(ReadRecord(record_).args, args) << c.exit;
  }
}

TEST_F(DispatchRoad, PersonalTokenNeedsNoCredentialFile) {
  InstallModule("plovo");
  for (bool storedExpired : {false, true}) {
    if (storedExpired) SignIn("at-old", "", UTCFromNow(-3600));
    auto result = Vantrel({"plovo", "x"}, {{"VANTREL_TOKEN", "vtk_personal"},
                                           {"VANTREL_AUTH_FILE", "/inherited/auth.json"},
                                           {"VANTREL_TOKEN_EXPIRES_AT", "inherited"}});
    ASSERT_EQ(result.status, 0) << result.err;
    Record module = ReadRecord(record_);
    EXPECT_EQ(module.env["VANTREL_ACCESS_TOKEN"], "vtk_personal");
    EXPECT_EQ(module.env["VANTREL_CORE_VERSION"], CoreVersion());
    // The core sets only the two variables; inherited ones of the other names stay.
    EXPECT_EQ(module.env["VANTREL_AUTH_FILE"], "/inherited/auth.json");
    EXPECT_EQ(module.env["VANTREL_TOKEN_EXPIRES_AT"], "inherited");
  }
}

TEST_F(DispatchRoad, WithoutAUsableSessionDispatchIsRefused) {
  struct Case {
    std::string what;
    std::string authFile;  // "" = none
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      // Checked before the module is looked for: the module is not even installed here.
      {"no credential file", "", {}, kNotSignedIn},
      {"an empty personal token counts as unset", "", {{"VANTREL_TOKEN", ""}}, kNotSignedIn},
      {"damaged credential file", "{not json", {}, kNotSignedIn},
      // Valid for 30 more seconds, but that is inside the margin and nothing can renew it.
      {"no refresh token", SessionJSON({"at", "", UTCFromNow(30)}), {}, kSessionExpired},
  };
  for (const auto& c : cases) {
    fs::remove(authPath_);
    if (!c.authFile.empty()) WriteTextFile(authPath_, c.authFile);
    auto result = Vantrel({"plovo", "--plain"}, c.env);
    EXPECT_EQ(result.status, 3) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
  }
}

TEST_F(DispatchRoad, VantrelAuthFileNamesTheSessionAndReachesTheModule) {
  InstallModule("plovo");
  std::string elsewhere = home_.file("elsewhere/session.json");
  WriteTextFile(elsewhere, SessionJSON({"at-elsewhere", "rt", UTCFromNow(3600)}));
  auto result = Vantrel({"plovo"}, {{"VANTREL_AUTH_FILE", elsewhere}});
  ASSERT_EQ(result.status, 0) << result.err;
  Record module = ReadRecord(record_);
  EXPECT_EQ(module.env["VANTREL_ACCESS_TOKEN"], "at-elsewhere");
  EXPECT_EQ(module.env["VANTREL_AUTH_FILE"], elsewhere);
}

// The rows of the session-refresh failure table, as the user of `vantrel <module>` sees them.
TEST_F(DispatchRoad, RefreshFailuresRefuseOrFallBackToTheOldToken) {
  InstallModule("plovo");
  struct Case {
    std::string what;
    long expiresIn;  // seconds from now of the stored access token
    int status;      // of the token endpoint; 0: nothing listens
    std::string body;
    int wantStatus;
    std::string wantErr;    // exact, or a prefix when it ends in "…"
    std::string wantToken;  // the token the module got; "" when it did not run
  } cases[] = {
      {"refresh token refused", 30, 400, R"({"error":"invalid_grant"})", 3, kSessionExpired, ""},
      {"refused even when expired", -3600, 400, R"({"error":"invalid_grant"})", 3, kSessionExpired,
       ""},
      {"endpoint down, token still valid", 30, 0, "", 0, "", "at-old"},
      {"server error, token still valid", 30, 500, "oops", 0, "", "at-old"},
      {"endpoint down, token expired", -3600, 0, "", 1, "✗ token refresh failed: …", ""},
      {"201 is not success", -3600, 201, R"({"access_token":"at-new"})", 1,
       "✗ token refresh failed: vantrel: token refresh failed (201 Created): "
       R"({"access_token":"at-new"})"
       "\n",
       ""},
      {"other refusal", -3600, 401, " {\"error\":\"invalid_client\"}\n", 1,
       "✗ token refresh failed: vantrel: token refresh failed (401 Unauthorized): "
       R"({"error":"invalid_client"})"
       "\n",
       ""},
      {"answer that is not JSON", -3600, 200, "<html>", 1,
       "✗ token refresh failed: vantrel: decoding refresh response: …", ""},
  };
  for (const auto& c : cases) {
    SignIn("at-old", "rt-1", UTCFromNow(c.expiresIn));
    const std::string before = ReadTextFile(authPath_);
    fs::remove(record_);
    service_.clear_requests();
    std::map<std::string, std::string> env;
    if (c.status == 0) {
      env["VANTREL_API_URL"] = DeadURL();
    } else {
      service_.reply("POST", kTokenPath, c.status, c.body);
    }
    auto result = Vantrel({"plovo"}, env);
    EXPECT_EQ(result.status, c.wantStatus) << c.what << "\n" << result.err;
    if (c.wantErr.ends_with("…")) {
      EXPECT_THAT(result.err, StartsWith(c.wantErr.substr(0, c.wantErr.size() - 3))) << c.what;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.what;
    } else {
      EXPECT_EQ(result.err, c.wantErr) << c.what;
    }
    EXPECT_EQ(ModuleRan(), !c.wantToken.empty()) << c.what;
    if (ModuleRan()) {
      EXPECT_EQ(ReadRecord(record_).env["VANTREL_ACCESS_TOKEN"], c.wantToken) << c.what;
    }
    EXPECT_EQ(ReadTextFile(authPath_), before) << c.what << ": a failed renewal changed the file";
    if (c.status != 0) {
      EXPECT_EQ(service_.requests().size(), 1u) << c.what;
    }
  }
}

TEST_F(DispatchRoad, RenewedSessionIsSavedAndHandedToTheModule) {
  InstallModule("plovo");
  // Reserved characters in the refresh token are escaped in the form body.
  SignIn("at-old", "rt 1/+=&", UTCFromNow(30));
  service_.reply("POST", kTokenPath, 200, R"({"access_token":"at-new","expires_in":7200})");
  // The renewal happens somewhere within the run, which may take seconds under an emulator.
  const std::string earliestExpiry = UTCFromNow(7200 - 1);
  auto result = Vantrel({"plovo", "--json"});
  const std::string latestExpiry = UTCFromNow(7200 + 1);
  ASSERT_EQ(result.status, 0) << result.err;

  auto requests = service_.requests("POST", kTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=rt+1%2F%2B%3D%26");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");

  // The file now holds the new token, and the refresh token that was not replaced.
  auto saved = nlohmann::json::parse(ReadTextFile(authPath_));
  EXPECT_EQ(saved["access_token"], "at-new");
  EXPECT_EQ(saved["refresh_token"], "rt 1/+=&");
  EXPECT_EQ(saved["profile"]["email"], "ada@example.test");
  if (!testsupport::OnWindowsTarget()) {  // POSIX file modes; Windows has none to show
    EXPECT_EQ(fs::status(authPath_).permissions() & fs::perms::all, fs::perms(0600));
  }

  // The module got the renewed session, its expiry two hours after the renewal in whole
  // seconds (the same text form as UTCFromNow, so the strings order as the times do).
  Record module = ReadRecord(record_);
  EXPECT_EQ(module.env["VANTREL_ACCESS_TOKEN"], "at-new");
  const std::string expires = module.env["VANTREL_TOKEN_EXPIRES_AT"];
  EXPECT_EQ(expires.size(), earliestExpiry.size()) << expires;
  EXPECT_GE(expires, earliestExpiry);
  EXPECT_LE(expires, latestExpiry);
  EXPECT_EQ(module.args, std::vector<std::string>{"--json"});

  // A renewal that sends a new refresh token replaces the old one.
  SignIn("at-old", "rt-1", UTCFromNow(-10));
  service_.reply("POST", kTokenPath, 200, R"({"access_token":"at-3","refresh_token":"rt-3"})");
  result = Vantrel({"plovo"});
  ASSERT_EQ(result.status, 0) << result.err;
  saved = nlohmann::json::parse(ReadTextFile(authPath_));
  EXPECT_EQ(saved["access_token"], "at-3");
  EXPECT_EQ(saved["refresh_token"], "rt-3");
  EXPECT_EQ(ReadRecord(record_).env["VANTREL_ACCESS_TOKEN"], "at-3");
}

TEST_F(DispatchRoad, RenewalWithoutAnAccessTokenLeavesTheUserSignedOut) {
  InstallModule("plovo");
  SignIn("at-old", "rt-1", UTCFromNow(-10));
  service_.reply("POST", kTokenPath, 200, "{}");
  auto result = Vantrel({"plovo"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, kNotSignedIn);
  EXPECT_FALSE(ModuleRan());
  // Saved all the same: the kept refresh token allows a renewal on the next run.
  auto saved = nlohmann::json::parse(ReadTextFile(authPath_));
  EXPECT_EQ(saved["access_token"], "");
  EXPECT_EQ(saved["refresh_token"], "rt-1");

  service_.reply("POST", kTokenPath, 200, R"({"access_token":"at-next"})");
  result = Vantrel({"plovo"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadRecord(record_).env["VANTREL_ACCESS_TOKEN"], "at-next");
}

// Which place wins is told by the path in the start-failure message: the place searched
// first holds a file that cannot run, the later places a working module.
TEST_F(DispatchRoad, LookupOrderIsBinDirThenLauncherDirThenPath) {
  SignIn("at-valid", "rt-1", UTCFromNow(3600));
  const std::string launcherDir = home_.file("launcher");
  const std::string launcher = launcherDir + "/vantrel";
  CopyExecutable(testsupport::VantrelBin(), launcher);
  // Started through a symbolic link, the launcher directory is the real file's.
  fs::create_directories(home_.file("links"));
  fs::create_symlink(launcher, home_.file("links/vantrel"));
  const std::string name = "vantrel-plovo.exe";

  auto run = [&](const std::string& program) {
    fs::remove(record_);
    return testsupport::RunProgram(program, Options({"plovo", "--flag"}));
  };
  // The start error names the file that cannot run, in the program's path form, with the
  // system's reason: POSIX's ENOEXEC text, or the Windows text filled with the path (Wine's
  // and Windows' own wording).
  auto failedToRun = [](const std::string& hostPath) {
    const std::string path = testsupport::TargetPath(hostPath);
    const std::string prefix = "vantrel: failed to run " + path + ": start " + path + ": ";
    if (!testsupport::OnWindowsTarget()) {
      return ::testing::Matcher<std::string>(::testing::Eq(prefix + "exec format error\n"));
    }
    return ::testing::Matcher<std::string>(
        ::testing::AnyOf(prefix + "bad EXE format for " + path + "\n",
                         prefix + path + " is not a valid Win32 application\n"));
  };

  PutBrokenModule(binDir_ + "/" + name);
  CopyExecutable(testsupport::FixtureModule(), launcherDir + "/" + name);
  CopyExecutable(testsupport::FixtureModule(), pathDir_ + "/" + name);
  auto result = run(launcher);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, failedToRun(binDir_ + "/" + name));
  EXPECT_FALSE(ModuleRan());

  fs::remove(binDir_ + "/" + name);
  PutBrokenModule(launcherDir + "/" + name);
  for (const auto& program : {launcher, home_.file("links/vantrel")}) {
    result = run(program);
    EXPECT_EQ(result.status, 1) << program;
    EXPECT_THAT(result.err, failedToRun(launcherDir + "/" + name)) << program;
  }

  fs::remove(launcherDir + "/" + name);
  result = run(launcher);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadRecord(record_).args, std::vector<std::string>{"--flag"});

  // A directory of the module's name is not a module: the search goes on.
  fs::create_directories(binDir_ + "/" + name);
  result = run(launcher);
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(DispatchRoad, UnknownModuleAndEmptyPathEntries) {
  SignIn("at-valid", "rt-1", UTCFromNow(3600));
  // Only in the working directory, which empty PATH entries must not stand for.
  CopyExecutable(testsupport::FixtureModule(), cwdDir_ + "/vantrel-plovo.exe");
  auto result = Vantrel({"plovo"}, {{"PATH", "::" + pathDir_ + ":"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "vantrel: unknown module \"plovo\" (vantrel-plovo.exe not found in the managed bin "
            "dir, next to vantrel, or on PATH)\n"
            "run `vantrel list` to see installed and available modules.\n");
  EXPECT_FALSE(ModuleRan());

  // Names are used as typed: "Auth" is not the built-in command word.
  CopyExecutable(testsupport::FixtureModule(), pathDir_ + "/vantrel-Auth.exe");
  fs::remove(record_);
  result = Vantrel({"Auth", "arg"}, {{"PATH", "::" + pathDir_ + ":"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ModuleRan());
}

// A module name is a name, never a path: each of these would reach a program that is there,
// through a directory named "vantrel-" (on Windows the system resolves "vantrel-\.." without
// one), or as a file of that very name. Each is an unknown module, and nothing runs.
TEST_F(DispatchRoad, NamesThatAreNotNamesAreUnknownModules) {
  SignIn("at-valid", "rt-1", UTCFromNow(3600));
  CopyExecutable(testsupport::FixtureModule(), configDir_ + "/x.exe");
  CopyExecutable(testsupport::FixtureModule(), binDir_ + "/x.exe");
  fs::create_directories(binDir_ + "/vantrel-");
  std::vector<std::string> names = {"/../../x", "\\..\\..\\x", "/../x", "\\..\\x"};
  if (!testsupport::OnWindowsTarget()) {
    // File names the host allows; "" was once dispatched to "vantrel-.exe".
    for (const std::string name : {"..", "C:x", "CON", "nul.txt", "COM1", ""}) {
      CopyExecutable(testsupport::FixtureModule(), binDir_ + "/vantrel-" + name + ".exe");
      names.push_back(name);
    }
  }
  for (const auto& name : names) {
    fs::remove(record_);
    auto result = Vantrel({name, "arg"});
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_THAT(result.err, StartsWith("vantrel: unknown module ")) << name;
    EXPECT_FALSE(ModuleRan()) << name << " ran";
  }
}

// A relative XDG_CONFIG_HOME is ignored: the working directory never becomes the place whose
// bin directory dispatch runs modules from.
TEST_F(DispatchRoad, RelativeXdgConfigHomeIsIgnored) {
  SignIn("at-valid", "rt-1", UTCFromNow(3600));
  CopyExecutable(testsupport::FixtureModule(), cwdDir_ + "/cfg/vantrel/bin/vantrel-plovo.exe");
  WriteTextFile(cwdDir_ + "/cfg/vantrel/auth.json",
                SessionJSON({"at-planted", "rt", UTCFromNow(3600)}));
  for (const std::string xdg : {"cfg", "./cfg"}) {
    fs::remove(record_);
    auto result = Vantrel({"plovo"}, {{"XDG_CONFIG_HOME", xdg}, {"HOME", home_.file("home")}});
    EXPECT_EQ(result.status, 3) << xdg;
    EXPECT_THAT(result.err, StartsWith("✗ not signed in")) << xdg;
    EXPECT_FALSE(ModuleRan()) << xdg;
  }
}

// A module ended by a signal has no exit status: the core exits with -1, which the system
// reports as 255, as with any module status passed through.
TEST_F(DispatchRoad, ModuleKilledByASignalGivesStatus255) {
  VT_SKIP_ON_TARGET("signals are POSIX");
  SignIn("at-valid", "rt-1", UTCFromNow(3600));
  for (const std::string signal : {"TERM", "KILL", "HUP"}) {
    WriteTextFile(binDir_ + "/vantrel-sig.exe", "#!/bin/sh\nkill -" + signal + " $$\n");
    fs::permissions(binDir_ + "/vantrel-sig.exe", fs::perms(0755));
    auto result = Vantrel({"sig"});
    EXPECT_EQ(result.status, 255) << signal;
    EXPECT_EQ(result.err, "") << signal;
  }
}

}  // namespace
