// The built vantrel against servers on 127.0.0.1 that misbehave: answers that stall, bodies
// longer or shorter than announced, broken chunked encoding, redirect loops, documents of
// gigabytes, archives that decompress to gigabytes. Every run must end with a clear error (or
// succeed where the answer is still sound), within the test's time limit, and leave nothing
// behind: no executable, no record, an empty temporary directory.
#include "support/hostile_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/binary_runner.h"
#include "support/hostile_archives.h"
#include "support/module_site.h"
#include "support/target.h"
#include "support/temp_dir.h"
#include "util/time.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::HostileBehaviour;
using testsupport::HostileConn;
using testsupport::OkAnswer;
using testsupport::OkHead;
using testsupport::RunResult;

const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
constexpr uint64_t kGiB = uint64_t{1} << 30;

// The HTTP client's words for two failures: libcurl's on the host, the WinHTTP client's own on
// the Windows target.
std::string RedirectLimitText() {
  return testsupport::OnWindowsTarget() ? "stopped after 10 redirects"
                                        : "Maximum (10) redirects followed";
}
// The start of the text for a body that ended before its announced length.
std::string ShortBodyText() {
  return testsupport::OnWindowsTarget() ? "unexpected EOF: " : "transfer closed with";
}

class HostileE2E : public ::testing::Test {
 protected:
  HostileE2E() : archive_(testsupport::FixtureTarGz("plovo")) {
    server_.On("/registry.json", Serve(RegistryJSON()));
    PublishArchive(archive_);
  }

  std::string url(const std::string& path) const { return server_.url() + path; }
  std::string bin() const { return home_.file("config/vantrel/bin"); }
  std::string exe() const { return bin() + "/vantrel-plovo.exe"; }
  std::string record() const { return home_.file("config/vantrel/installed.json"); }

  std::string RegistryJSON() const {
    return R"({"version":2,"modules":{"plovo":{"description":"d","manifest":")" +
           url("/plovo.json") + R"("}}})";
  }
  std::string ManifestJSON(const std::string& sha256, int64_t size,
                           const std::string& artifact = "/plovo.tar.gz") const {
    return R"({"name":"plovo","latest":"1.0.0","versions":{"1.0.0":{"artifacts":{"windows_amd64":{"url":")" +
           url(artifact) + R"(","sha256":")" + sha256 + R"(","size":)" + std::to_string(size) +
           "}}}}}";
  }
  // The manifest names `archive` (its digest, or `sha256` when given, and its size) and the
  // artifact route serves it.
  void PublishArchive(const std::string& archive, bool zip = false,
                      const std::string& sha256 = "") {
    const std::string artifact = zip ? "/plovo.zip" : "/plovo.tar.gz";
    server_.On("/plovo.json",
               Serve(ManifestJSON(sha256.empty() ? testsupport::Sha256Hex(archive) : sha256,
                                  archive.size(), artifact)));
    server_.On(artifact, Serve(archive, "application/octet-stream"));
  }
  static HostileBehaviour Serve(const std::string& body,
                                const std::string& type = "application/json") {
    return testsupport::SendAndClose(OkAnswer(body, type));
  }

  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    testsupport::RunOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", home_.path()},
                   {"XDG_CONFIG_HOME", home_.file("config")},
                   {"TMPDIR", tmp_.path()},
                   {"VANTREL_REGISTRY_URL", url("/registry.json")},
                   {"VANTREL_HTTP_STALL_TIMEOUT", "2"},
                   {"PATH", "/usr/bin:/bin"}};
    for (auto& [name, value] : env) options.env[name] = value;
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN", "VANTREL_AUTH_FILE",
                     "http_proxy"};
    options.timeout = std::chrono::seconds(60);
    RunResult r = testsupport::RunVantrel(options);
    EXPECT_FALSE(r.timed_out) << "vantrel " << options.args.at(0) << " did not end";
    return r;
  }

  // Run with RLIMIT_FSIZE at `maxFileBytes` (through prlimit): a file written beyond that
  // size kills the run (SIGXFSZ) instead of filling the disk.
  RunResult RunLimited(uint64_t maxFileBytes, std::vector<std::string> args) const {
    testsupport::RunOptions options;
    const std::string limit = std::to_string(maxFileBytes);
    options.args = {"--fsize=" + limit + ":" + limit, testsupport::VantrelBin()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"HOME", home_.path()},
                   {"XDG_CONFIG_HOME", home_.file("config")},
                   {"TMPDIR", tmp_.path()},
                   {"VANTREL_REGISTRY_URL", url("/registry.json")},
                   {"PATH", "/usr/bin:/bin"}};
    options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN", "VANTREL_AUTH_FILE",
                     "http_proxy"};
    options.timeout = std::chrono::seconds(100);
    RunResult r = testsupport::RunProgram("/usr/bin/prlimit", options);
    EXPECT_FALSE(r.timed_out) << "vantrel did not end";
    return r;
  }

  // A failed install leaves no executable, no record and no temporary files.
  void ExpectNothingLeft() const {
    EXPECT_FALSE(fs::exists(exe()));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
  }

  testsupport::TempDir home_;
  testsupport::TempDir tmp_;
  testsupport::HostileServer server_;
  const std::string archive_;
};

TEST_F(HostileE2E, InstallAgainstBrokenAnswersEndsWithAClearError) {
  const std::string tarHead = OkHead(static_cast<int64_t>(archive_.size()));
  struct Case {
    std::string name;
    std::string path;  // the route that misbehaves
    HostileBehaviour behaviour;
    std::string wantError;  // the start of the printed error, after "✗ "
  };
  const std::vector<Case> cases = {
      {"registry stalls mid-body", "/registry.json",
       testsupport::SendThenStall(OkHead(400) + R"({"version":2,"modules":{"plo)"),
       "parsing registry: "},
      {"manifest stalls mid-body", "/plovo.json",
       testsupport::SendThenStall(OkHead(400) + R"({"name":"pl)"), "parsing manifest: "},
      {"artifact stalls mid-body", "/plovo.tar.gz",
       testsupport::SendThenStall(tarHead + archive_.substr(0, 5000)), "Operation too slow"},
      {"artifact server silent", "/plovo.tar.gz", [](HostileConn& c) { c.Stall(); },
       "downloading artifact: Get \"" + url("/plovo.tar.gz") + "\": Operation too slow"},
      {"artifact shorter than its length", "/plovo.tar.gz",
       testsupport::SendAndClose(tarHead + archive_.substr(0, archive_.size() / 2)),
       ShortBodyText()},
      {"registry in bad chunks", "/registry.json",
       testsupport::SendAndClose(kChunkedHead + "zz\r\n{}\r\n0\r\n\r\n"), "parsing registry: "},
      {"artifact chunk size not a number", "/plovo.tar.gz",
       testsupport::SendAndClose(kChunkedHead + "10\r\n" + archive_.substr(0, 16) + "\r\nzz\r\n" +
                                 archive_.substr(16)),
       ""},
      {"artifact chunk cut short", "/plovo.tar.gz",
       testsupport::SendAndClose(kChunkedHead + "100000\r\n" + archive_.substr(0, 4096)), ""},
      {"registry redirects to itself", "/registry.json", testsupport::RedirectTo("/registry.json"),
       "fetching registry: Get \"" + url("/registry.json") + "\": " + RedirectLimitText()},
      {"registry of gigabytes", "/registry.json",
       testsupport::SendEndless(OkHead(-1), std::string(65536, ' '), 8 * kGiB),
       "parsing registry: "},
      {"manifest of gigabytes", "/plovo.json",
       testsupport::SendEndless(OkHead(8 * kGiB) + R"({"name":")", std::string(65536, 'x'),
                                8 * kGiB),
       "parsing manifest: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("/registry.json", Serve(RegistryJSON()));
    PublishArchive(archive_);
    server_.On(c.path, c.behaviour);
    RunResult r = Run({"install", "plovo"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, StartsWith("✗ " + c.wantError));
    EXPECT_THAT(r.out, Not(HasSubstr("Installed")));
    ExpectNothingLeft();
  }
  // Of the endless answers only the first MiB was wanted: the peer got to push that plus
  // what the socket buffers hold, never the gigabytes.
  EXPECT_LT(server_.BytesSent("/registry.json"), uint64_t{64} << 20);
  EXPECT_LT(server_.BytesSent("/plovo.json"), uint64_t{64} << 20);
}

TEST_F(HostileE2E, RedirectChainsOfTenAreFollowedAndElevenAreNot) {
  // /hop/N redirects to /hop/N-1, /hop/0 is the archive.
  server_.On("/hop/0", Serve(archive_, "application/octet-stream"));
  for (int n = 1; n <= 11; ++n)
    server_.On("/hop/" + std::to_string(n),
               testsupport::RedirectTo("/hop/" + std::to_string(n - 1)));
  for (int hops : {10, 11}) {
    SCOPED_TRACE(hops);
    server_.On("/plovo.tar.gz", testsupport::RedirectTo("/hop/" + std::to_string(hops - 1)));
    RunResult r = Run({"install", "plovo"});
    if (hops == 10) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(testsupport::ReadTextFile(exe()),
                testsupport::ReadTextFile(testsupport::FixtureModule()));
      fs::remove_all(home_.file("config"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "✗ downloading artifact: Get \"" + url("/plovo.tar.gz") +
                           "\": " + RedirectLimitText() + "\n");
      ExpectNothingLeft();
    }
  }
}

TEST_F(HostileE2E, BytesBeyondTheAnnouncedLengthAreNotPartOfTheAnswer) {
  // Trailing junk after the announced body on every answer: the archive still matches its
  // digest and installs.
  const std::string junk(70000, '\x5a');
  server_.On("/registry.json", testsupport::SendAndClose(OkAnswer(RegistryJSON()) + junk));
  server_.On("/plovo.json",
             testsupport::SendAndClose(
                 OkAnswer(ManifestJSON(testsupport::Sha256Hex(archive_), archive_.size())) + junk));
  server_.On("/plovo.tar.gz",
             testsupport::SendAndClose(OkAnswer(archive_, "application/octet-stream") + junk));
  RunResult r = Run({"install", "plovo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::ReadTextFile(exe()),
            testsupport::ReadTextFile(testsupport::FixtureModule()));
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(HostileE2E, GzipBombWritesOnlyTheWantedEntry) {
  if (std::getenv("VANTREL_RUNNER") != nullptr)
    GTEST_SKIP() << "the file size limit is set with the host's prlimit";
  // 1 GiB of zeros before the module, 1 MiB on the wire.
  const std::string bomb = testsupport::MakeTarGzBomb(
      {{.path = "junk.bin", .zeroMiB = 1024},
       {.path = "vantrel-plovo.exe",
        .content = testsupport::ReadTextFile(testsupport::FixtureModule())}});
  ASSERT_LT(bomb.size(), 8u << 20);
  PublishArchive(bomb);
  RunResult r = RunLimited(64 << 20, {"install", "plovo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::ReadTextFile(exe()),
            testsupport::ReadTextFile(testsupport::FixtureModule()));
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(HostileE2E, GzipBombWithAWrongDigestIsNotExpandedOnDisk) {
  if (std::getenv("VANTREL_RUNNER") != nullptr)
    GTEST_SKIP() << "the file size limit is set with the host's prlimit";
  // The module entry itself is 2 GiB of zeros, and the digest does not match: the archive is
  // refused, and of the unverified content at most a bounded part was written on the way
  // (extraction overlaps the download, under a cap on how far an entry may expand).
  const std::string bomb =
      testsupport::MakeTarGzBomb({{.path = "vantrel-plovo.exe", .zeroMiB = 2048}});
  PublishArchive(bomb, false, std::string(64, 'a'));
  RunResult r = RunLimited(256 << 20, {"install", "plovo"});
  EXPECT_EQ(r.status, 1) << "status " << r.status << ": " << r.err;
  EXPECT_EQ(r.err, "✗ checksum mismatch for archive.tar.gz\n");
  ExpectNothingLeft();
}

TEST_F(HostileE2E, ZipBombsAreReadOnlyForTheWantedEntryAndOnlyWhenVerified) {
  if (std::getenv("VANTREL_RUNNER") != nullptr)
    GTEST_SKIP() << "the file size limit is set with the host's prlimit";
  const std::string module = testsupport::ReadTextFile(testsupport::FixtureModule());
  // 2 GiB of zeros beside the module (2 MiB on the wire): never decompressed at all.
  PublishArchive(testsupport::MakeZipBomb({{.path = "junk.bin", .zeroMiB = 2048},
                                           {.path = "vantrel-plovo.exe", .content = module}}),
                 true);
  RunResult good = RunLimited(64 << 20, {"install", "plovo"});
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(testsupport::ReadTextFile(exe()), module);
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  fs::remove_all(home_.file("config"));

  // The module entry itself is the bomb and the digest is wrong: refused before extraction.
  PublishArchive(testsupport::MakeZipBomb({{.path = "vantrel-plovo.exe", .zeroMiB = 2048}}), true,
                 std::string(64, 'a'));
  RunResult bad = RunLimited(64 << 20, {"install", "plovo"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "✗ checksum mismatch for archive.zip\n");
  ExpectNothingLeft();
}

TEST_F(HostileE2E, AnEntryThatExpandsFarIsStillInstalledOnceVerified) {
  // 128 MiB of zeros as the module, with the right digest: too far to expand before
  // verification, so it is extracted from the verified archive instead, in full.
  const std::string bomb =
      testsupport::MakeTarGzBomb({{.path = "vantrel-plovo.exe", .zeroMiB = 128}});
  PublishArchive(bomb);
  RunResult r = Run({"install", "plovo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(exe()), uint64_t{128} << 20);
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(HostileE2E, TokenEndpointThatStallsDoesNotHoldUpDispatch) {
  fs::create_directories(bin());
  fs::copy_file(testsupport::FixtureModule(), exe());
  server_.On("/id/auth/oauth/token",
             testsupport::SendThenStall(OkHead(200) + R"({"access_token":"vat_)"));
  auto writeSession = [&](std::chrono::seconds left) {
    const std::string expires = *util::FormatRFC3339Nano(util::Time::NowUTC().Add(left));
    testsupport::WriteTextFile(
        home_.file("config/vantrel/auth.json"),
        R"({"token_type":"Bearer","access_token":"vat_stored","refresh_token":"vrt_stored",)"
        R"("access_expires_at":")" +
            expires +
            R"(","refresh_expires_at":"2999-01-01T00:00:00Z",)"
            R"("scope":"","profile":{"id":"u","email":"e","name":"n"},"obtained_at":"2026-01-01T00:00:00Z"})");
  };
  const std::map<std::string, std::string> env = {{"VANTREL_API_URL", server_.url()},
                                                  {"VANTREL_FIXTURE_EXIT", "7"}};

  // Still valid for 30 seconds: the renewal stalls, fails, and the module runs with the old token.
  writeSession(std::chrono::seconds(30));
  RunResult valid = Run({"plovo"}, env);
  EXPECT_EQ(valid.status, 7) << valid.err;

  // Expired an hour ago: the stalled renewal is the error.
  writeSession(std::chrono::seconds(-3600));
  RunResult expired = Run({"plovo"}, env);
  EXPECT_EQ(expired.status, 1);
  EXPECT_THAT(expired.err,
              StartsWith("✗ token refresh failed: vantrel: decoding refresh response: "));
  EXPECT_EQ(server_.Requests("/id/auth/oauth/token"), 2);
}

}  // namespace
