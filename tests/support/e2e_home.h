// The scratch home that an end-to-end test runs the built vantrel in: a fresh home with its
// configuration directory (bin, credential file, installed-modules record, registry cache), a
// directory first on PATH, a working directory, the file the fixture module records into, and
// the standard environment: those paths, and none of the variables that would change the
// session or the output.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"

namespace testsupport {

// RFC 3339 in UTC for now + `seconds`.
std::string UTCFromNow(long seconds);

// A stored session, as sign-in writes the credential file.
struct Session {
  std::string access = "at";
  std::string refresh = "rt";
  std::string accessExpiresAt = UTCFromNow(3600);
  std::string refreshExpiresAt = UTCFromNow(86400);
  std::string scope = "modules";
  std::string email = "ada@example.test";
  std::string name = "Ada";
};
std::string SessionJSON(const Session& session);

// One entry of installed.json.
struct InstalledEntry {
  std::string name;
  std::string version;
  std::string manifest;  // empty: left out
};
std::string InstalledJSON(const std::vector<InstalledEntry>& entries);

class E2EHome {
 public:
  E2EHome();

  std::string home() const { return root_.file("home"); }
  std::string config() const { return root_.file("config/vantrel"); }
  std::string bin() const { return config() + "/bin"; }
  std::string authFile() const { return config() + "/auth.json"; }
  std::string installedRecord() const { return config() + "/installed.json"; }
  std::string cache() const { return config() + "/registry-cache.json"; }
  std::string exe(const std::string& module) const { return bin() + "/vantrel-" + module + ".exe"; }
  std::string pathDir() const { return root_.file("pathdir"); }  // first on PATH
  std::string cwd() const { return root_.file("cwd"); }
  std::string tmp() const { return root_.file("tmp"); }
  std::string moduleRecord() const { return root_.file("record.json"); }  // the fixture module's
  std::string file(const std::string& name) const { return root_.file(name); }

  // The credential file (mode 0600), as a session or as given text.
  void WriteSession(const Session& session) const;
  void WriteAuthFile(const std::string& text) const;
  // installed.json with these entries.
  void WriteInstalled(const std::vector<InstalledEntry>& entries) const;
  // The fixture module, installed as vantrel-<name>.exe in the bin directory.
  void InstallFixtureModule(const std::string& name) const;

  // The standard environment, with `env` on top.
  std::map<std::string, std::string> Env(const std::map<std::string, std::string>& env = {}) const;
  static const std::vector<std::string>& UnsetVariables();
  RunOptions Options(std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {}) const;
  RunResult Run(std::vector<std::string> args,
                const std::map<std::string, std::string>& env = {}) const;
  // The same under a pseudo-terminal that claims 256 colours.
  PtyResult RunInPty(std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {}) const;

 private:
  TempDir root_;
};

}  // namespace testsupport
