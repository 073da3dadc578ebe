/*
 * Writes the files an end-to-end run reads into a scratch tree and starts the vantrel binary
 * there. The constructor creates the home, path, working and temporary directories and the
 * configuration root. Env layers a test's variables over the standard paths, and Options, Run and
 * RunInPty combine that with the unset list and the working directory. Session and
 * installed-module text is produced as JSON, and the credential file is limited to its owner.
 */
#include "support/e2e_home.h"

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace testsupport {

namespace fs = std::filesystem;

// Seconds may be negative for an instant in the past; the 32-byte buffer holds the 20-character
// form plus its terminator.
std::string UTCFromNow(long seconds) {
  std::time_t t = std::time(nullptr) + seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// ordered_json keeps keys in insertion order, so the file lists token_type first; obtained_at is
// always a minute before the call.
std::string SessionJSON(const Session& session) {
  nlohmann::ordered_json j;
  j["token_type"] = "Bearer";
  j["access_token"] = session.access;
  j["refresh_token"] = session.refresh;
  j["access_expires_at"] = session.accessExpiresAt;
  j["refresh_expires_at"] = session.refreshExpiresAt;
  j["scope"] = session.scope;
  j["profile"] = {{"id", "u1"}, {"email", session.email}, {"name", session.name}};
  j["obtained_at"] = UTCFromNow(-60);
  return j.dump(2);
}

// The text is joined by hand, so names, versions and manifests go in unescaped and are expected to
// be plain. Each entry after the first is preceded by a comma, and no entries gives an empty
// "modules" object.
std::string InstalledJSON(const std::vector<InstalledEntry>& entries) {
  std::string text = "{\n  \"modules\": {";
  for (size_t i = 0; i < entries.size(); ++i) {
    const InstalledEntry& e = entries[i];
    text += i == 0 ? "\n" : ",\n";
    text += "    \"" + e.name + "\": {\n      \"version\": \"" + e.version + "\",\n";
    if (!e.manifest.empty()) text += "      \"manifest\": \"" + e.manifest + "\",\n";
    text += "      \"installed_at\": \"2026-01-01T00:00:00Z\"\n    }";
  }
  text += entries.empty() ? "}\n}" : "\n  }\n}";
  return text;
}

E2EHome::E2EHome() {
  for (const std::string& dir : {home(), config(), pathDir(), cwd(), tmp()})
    fs::create_directories(dir);
}

void E2EHome::WriteSession(const Session& session) const { WriteAuthFile(SessionJSON(session)); }

void E2EHome::WriteAuthFile(const std::string& text) const {
  WriteTextFile(authFile(), text);
  fs::permissions(authFile(), fs::perms(0600));
}

void E2EHome::WriteInstalled(const std::vector<InstalledEntry>& entries) const {
  WriteTextFile(installedRecord(), InstalledJSON(entries));
}

void E2EHome::InstallFixtureModule(const std::string& name) const {
  fs::create_directories(bin());
  // overwrite_existing lets the same name be installed again; the copy is then made executable.
  fs::copy_file(FixtureModule(), exe(name), fs::copy_options::overwrite_existing);
  fs::permissions(exe(name), fs::perms(0755));
}

std::map<std::string, std::string> E2EHome::Env(
    const std::map<std::string, std::string>& env) const {
  // XDG_CONFIG_HOME is the parent of config(), so vantrel's own directory resolves to
  // config/vantrel; pathDir comes before the system directories on PATH.
  std::map<std::string, std::string> out = {{"HOME", home()},
                                            {"XDG_CONFIG_HOME", root_.file("config")},
                                            {"TMPDIR", tmp()},
                                            {"PATH", pathDir() + ":/usr/bin:/bin"},
                                            {"VANTREL_FIXTURE_RECORD", moduleRecord()}};
  for (const auto& [name, value] : env) out[name] = value;
  return out;
}

const std::vector<std::string>& E2EHome::UnsetVariables() {
  static const std::vector<std::string> names = {"VANTREL_PLAIN",
                                                 "NO_COLOR",
                                                 "COLORTERM",
                                                 "VANTREL_TOKEN",
                                                 "VANTREL_AUTH_FILE",
                                                 "VANTREL_WEB_URL",
                                                 "VANTREL_ACCESS_TOKEN",
                                                 "VANTREL_TOKEN_EXPIRES_AT",
                                                 "VANTREL_CORE_VERSION",
                                                 "VANTREL_FIXTURE_EXIT"};
  return names;
}

RunOptions E2EHome::Options(std::vector<std::string> args,
                            const std::map<std::string, std::string>& env) const {
  RunOptions options;
  options.args = std::move(args);
  options.env = Env(env);
  options.unset = UnsetVariables();
  // A name the test sets is taken off the unset list, so the child sees the test's value.
  for (const auto& [name, value] : env) std::erase(options.unset, name);
  options.cwd = cwd();
  return options;
}

RunResult E2EHome::Run(std::vector<std::string> args,
                       const std::map<std::string, std::string>& env) const {
  return RunVantrel(Options(std::move(args), env));
}

PtyResult E2EHome::RunInPty(std::vector<std::string> args,
                            const std::map<std::string, std::string>& env) const {
  PtyOptions options;
  options.args = std::move(args);
  options.env = Env(env);
  // try_emplace adds TERM only when the test gave none; unlike Options, the unset list is not
  // trimmed here.
  options.env.try_emplace("TERM", "xterm-256color");
  options.unset = UnsetVariables();
  options.cwd = cwd();
  return RunVantrelInPty(options);
}

}  // namespace testsupport
