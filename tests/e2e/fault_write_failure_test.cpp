// Writes that fail part-way, with the built vantrel: a file-size limit (RLIMIT_FSIZE, as a
// full disk would stop a write in the middle), a read-only configuration directory and a
// full file system. Each time the command ends with status 1 and a clear error, the old
// state files and executables are intact, and no temporary file remains.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/archive_builder.h"
#include "support/fault_fixture.h"

namespace {

using namespace faulttest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testsupport::ReadTextFile;
using testsupport::RunResult;

// A small tmpfs mounted for the lifetime of the object (root only).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    testsupport::RunOptions mount;
    mount.args = {"-t", "tmpfs", "-o", "size=" + size + ",mode=0755", "tmpfs", dir};
    RunResult r = testsupport::RunProgram("mount", mount);
    mounted_ = r.status == 0;
    why_ = r.err;
  }
  ~SmallFileSystem() {
    if (!mounted_) return;
    testsupport::RunOptions umount;
    umount.args = {"-l", dir_};
    testsupport::RunProgram("umount", umount);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  void MakeReadOnly() {
    testsupport::RunOptions remount;
    remount.args = {"-o", "remount,ro", dir_};
    ASSERT_EQ(testsupport::RunProgram("mount", remount).status, 0);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

class WriteFailures : public FaultFixture {
 protected:
  void SetUp() override {
    FaultFixture::SetUp();
    if (IsSkipped()) return;
    site_.AddRelease("plovo", {.version = "1.0.0", .archive = testsupport::FixtureTarGz("plovo")});
    site_.AddRelease("zeta", {.version = "0.1.0", .archive = testsupport::FixtureTarGz("zeta")});
  }

  // Installs zeta and plovo 1.0.0 and remembers the state they left.
  void InstallOldState() {
    ASSERT_EQ(Run({"install", "zeta"}).status, 0);
    ASSERT_EQ(Run({"install", "plovo"}).status, 0);
    RememberState();
  }

  void RememberState() {
    oldExe_ = ReadTextFile(exe("plovo"));
    oldRecord_ = ReadTextFile(record());
  }

  // Status 1 with one error line naming the cause; record, executable and temp space as
  // before; no temporary file anywhere.
  void ExpectFailedCleanly(const RunResult& r, const std::string& cause, bool exeMayBeNew = false) {
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, StartsWith("✗ "));
    EXPECT_THAT(r.err, HasSubstr(cause));
    EXPECT_EQ(ReadTextFile(record()), oldRecord_);
    if (!exeMayBeNew) {
      EXPECT_TRUE(ReadTextFile(exe("plovo")) == oldExe_) << "the old executable changed";
    }
    EXPECT_THAT(Leftovers(), IsEmpty());
    EXPECT_THAT(UnexpectedFiles({"plovo", "zeta"}), IsEmpty());
  }

  std::string oldExe_, oldRecord_;
};

TEST_F(WriteFailures, FileSizeLimitStopsTheRecordWrite) {
  InstallOldState();
  // A record larger than the limit, which is larger than everything else the install writes.
  nlohmann::json big = nlohmann::json::parse(oldRecord_);
  const int entries = static_cast<int>(4 * oldExe_.size() / 80) + 1000;
  for (int i = 0; i < entries; ++i) {
    big["modules"]["filler" + std::to_string(i)] = {{"version", "1.0.0"},
                                                    {"installed_at", "2026-01-01T00:00:00Z"}};
  }
  testsupport::WriteTextFile(record(), big.dump(2));
  RememberState();
  const int64_t limit = std::max<int64_t>(oldRecord_.size() / 2, 2 * oldExe_.size());
  ASSERT_GT(static_cast<int64_t>(oldRecord_.size()), limit);

  RunResult r = Run({"install", "plovo"}, {}, "", {.file_size = limit});
  // The executable is placed before the record is written; only the record is refused.
  ExpectFailedCleanly(r, "file too large", true);
  EXPECT_THAT(r.err, HasSubstr("installed.json"));
}

TEST_F(WriteFailures, FileSizeLimitStopsTheModuleExecutable) {
  InstallOldState();
  // Zeros compress well: the archive stays under the limit, the executable does not.
  const std::string bigger =
      ReadTextFile(testsupport::FixtureModule()) + std::string(4 << 20, '\0');
  const std::string archive = testsupport::MakeTarGz({{"vantrel-plovo.exe", bigger}});
  site_.AddRelease("plovo", {.version = "2.0.0", .archive = archive});
  const int64_t limit =
      (static_cast<int64_t>(archive.size()) + static_cast<int64_t>(bigger.size())) / 2;
  ASSERT_LT(static_cast<int64_t>(archive.size()), limit);

  RunResult r = Run({"install", "plovo@2.0.0"}, {}, "", {.file_size = limit});
  ExpectFailedCleanly(r, "file too large");
  EXPECT_TRUE(fs::is_empty(home_.tmp()));
  RunResult again = Run({"install", "plovo@2.0.0"});
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(WriteFailures, FileSizeLimitStopsTheSelfUpdate) {
  testsupport::TempDir installDir;
  const std::string core = installDir.file("vantrel");
  const std::string original = testsupport::StrippedVantrel();
  WriteExecutable(core, original);
  const std::string newer = original + std::string(original.size(), '\0');
  const std::string archive = testsupport::MakeTarGz({{"vantrel.exe", newer}});
  site_.AddCoreRelease({.version = "99.0.0", .archive = archive});
  const int64_t limit =
      (static_cast<int64_t>(archive.size()) + static_cast<int64_t>(newer.size())) / 2;

  RunResult r = Run({"update", "self"}, {{"VANTREL_REGISTRY_URL", site_.RegistryURL()}}, "",
                    {.file_size = limit}, core);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.err, StartsWith("✗ "));
  EXPECT_THAT(r.err, HasSubstr("file too large"));
  EXPECT_TRUE(ReadTextFile(core) == original);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(installDir.path()))
    names.push_back(entry.path().filename());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("vantrel", ".vantrel.lock"));
  EXPECT_TRUE(fs::is_empty(home_.tmp()));
  EXPECT_EQ(Run({"version"}, {}, "", {}, core).status, 0);
}

TEST_F(WriteFailures, ReadOnlyConfigurationDirectory) {
  const std::string key = signin_.IssueKey();
  InstallOldState();
  ASSERT_EQ(Run({"auth", "login", "--key", key}).status, 0);
  const std::string oldAuth = ReadTextFile(auth());
  site_.AddRelease("plovo", {.version = "2.0.0", .archive = testsupport::FixtureTarGz("plovo")});

  // Root writes through permission bits, so as root the directory is a read-only mount.
  std::unique_ptr<SmallFileSystem> mount;
  if (::geteuid() == 0) {
    const std::string saved = home_.file("saved");
    fs::rename(config(), saved);
    mount = std::make_unique<SmallFileSystem>(config(), "4m");
    if (!mount->mounted())
      GTEST_SKIP() << "cannot mount a file system to make read-only: " << mount->why();
    fs::copy(saved, config(), fs::copy_options::recursive);
    mount->MakeReadOnly();
  } else {
    fs::permissions(bin(), fs::perms(0555));
    fs::permissions(config(), fs::perms(0555));
  }

  ExpectFailedCleanly(Run({"install", "plovo@2.0.0"}), "vantrel-plovo.exe");
  ExpectFailedCleanly(Run({"uninstall", "plovo"}), "vantrel-plovo.exe");
  RunResult login = Run({"auth", "login", "--key", signin_.IssueKey()});
  ExpectFailedCleanly(login, "auth");
  EXPECT_EQ(ReadTextFile(auth()), oldAuth);
  // Reading still works.
  EXPECT_EQ(Run({"list"}).status, 0);
  EXPECT_EQ(Run({"plovo"}).status, 0);

  if (!mount) {
    fs::permissions(config(), fs::perms(0755));
    fs::permissions(bin(), fs::perms(0755));
  }
}

TEST_F(WriteFailures, FullFileSystem) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "filling a file system needs a small one of its own, and mounting needs root";
  SmallFileSystem mount(home_.file("config"), "2m");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a small file system: " << mount.why();
  InstallOldState();
  ASSERT_EQ(Run({"auth", "login", "--key", signin_.IssueKey()}).status, 0);
  const std::string oldAuth = ReadTextFile(auth());
  site_.AddRelease("plovo", {.version = "2.0.0", .archive = testsupport::FixtureTarGz("plovo")});

  {
    // Fill it to the last block.
    FILE* filler = std::fopen(home_.file("config/filler").c_str(), "w");
    ASSERT_NE(filler, nullptr);
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }

  ExpectFailedCleanly(Run({"install", "plovo@2.0.0"}), "no space left on device");
  RunResult login = Run({"auth", "login", "--key", signin_.IssueKey()});
  ExpectFailedCleanly(login, "no space left on device");
  EXPECT_EQ(ReadTextFile(auth()), oldAuth);
  EXPECT_EQ(Run({"plovo"}).status, 0);

  // Room again: the same install works.
  fs::remove(home_.file("config/filler"));
  RunResult again = Run({"install", "plovo@2.0.0"});
  EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
