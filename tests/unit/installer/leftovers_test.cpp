// What runs that died leave behind is removed, and nothing that a live run still uses; the
// record of installed modules loses no entry to runs that change it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "installer/installed.h"
#include "installer/scratch.h"
#include "platform/file_lock.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testsupport::WriteTextFile;

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(Leftovers, OnlyThisDestinationsStagedFilesGo) {
  testsupport::TempDir bin;
  const std::string destination = bin.file("vantrel-a.exe");
  const std::vector<std::pair<std::string, bool>> files = {
      {".vantrel-a.exe.123.tmp", true},  // a dead run's staged file
      {".vantrel-a.exe.4294967295.tmp", true},
      {"vantrel-a.exe.tmp", true},  // the staged copy of older versions
      {"vantrel-a.exe", false},     // the installed executable
      {".vantrel-a.exe.lock", false},
      {".vantrel-a.exe.b.exe.5.tmp", false},  // module "a.exe.b"'s staged file
      {".vantrel-a.exe.12x.tmp", false},
      {".vantrel-a.exe..tmp", false},
      {".vantrel-ab.exe.7.tmp", false},
      {".installed.json.9.tmp", false},
  };
  for (const auto& [name, gone] : files) WriteTextFile(bin.file(name), "x");
  fs::create_directory(bin.file(".vantrel-a.exe.77.tmp"));  // not a file: left alone

  removeAbandonedStaging(destination);
  std::set<std::string> want = {".vantrel-a.exe.77.tmp"};
  for (const auto& [name, gone] : files) {
    if (!gone) want.insert(name);
  }
  EXPECT_EQ(namesIn(bin.path()), want);
}

TEST(Leftovers, DeadRunsWorkingDirectoriesGoLiveOnesStay) {
  testsupport::TempDir tmp;
  testsupport::ScopedEnv env;
  env.Set("TMPDIR", tmp.path()).Set("TMP", tmp.path()).Set("TEMP", tmp.path());

  auto live = workDir::Make();  // this run's own: locked
  ASSERT_TRUE(live) << live.error().message();
  WriteTextFile(live->path() + "/archive.tar.gz", "partial");
  // A dead run's: its lock file is there and nobody holds it.
  WriteTextFile(tmp.file("vantrel-install-dead/lock"), "");
  WriteTextFile(tmp.file("vantrel-install-dead/archive.zip"), "partial");
  // Runs stopped between making the directory and its lock file: an old one is dead, a
  // fresh one may be a run that is just starting.
  WriteTextFile(tmp.file("vantrel-install-old/archive.zip"), "partial");
  std::error_code ec;
  fs::last_write_time(tmp.file("vantrel-install-old"),
                      fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
  // (The Windows build's library cannot set a directory's time under Wine: that case is left out.)
  const bool aged = !ec;
  WriteTextFile(tmp.file("vantrel-install-fresh/archive.zip"), "partial");
  // Runs stopped while removing their directory: the lock file goes last, so what remains is
  // a lock file that nobody holds or an empty directory, however fresh.
  WriteTextFile(tmp.file("vantrel-install-clearing/lock"), "");
  fs::create_directory(tmp.file("vantrel-install-empty"));
  // Not ours.
  WriteTextFile(tmp.file("vantrel-install-file"), "x");
  WriteTextFile(tmp.file("other/lock"), "");

  removeAbandonedWorkDirs();
  std::set<std::string> want = {fs::path(live->path()).filename().string(), "vantrel-install-fresh",
                                "vantrel-install-file", "other"};
  if (!aged) want.insert("vantrel-install-old");
  EXPECT_EQ(namesIn(tmp.path()), want);
  EXPECT_TRUE(fs::exists(live->path() + "/archive.tar.gz"));
}

TEST(Leftovers, AStagedFileIsNotRunnableUntilPlaced) {
  testsupport::TempDir bin;
  const std::string destination = bin.file("vantrel-a.exe");
  std::string stagedPath;
  {
    auto staged = stagedFile::Create(destination);
    ASSERT_TRUE(staged) << staged.error().message();
    stagedPath = staged->path();
    const std::string name = fs::path(stagedPath).filename().string();
    EXPECT_TRUE(name.starts_with(".vantrel-a.exe.") && name.ends_with(".tmp") &&
                name.find_first_not_of("0123456789", 15) == name.size() - 4)
        << name;
#ifndef _WIN32
    EXPECT_EQ(fs::status(stagedPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    WriteTextFile(stagedPath, "verified program");
    ASSERT_TRUE(staged->Place());
  }
  EXPECT_FALSE(fs::exists(stagedPath));
  EXPECT_EQ(testsupport::ReadTextFile(destination), "verified program");
#ifndef _WIN32
  EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, fs::perms(0755));
#endif
  {
    auto unplaced = stagedFile::Create(destination);
    ASSERT_TRUE(unplaced);
    stagedPath = unplaced->path();
  }
  EXPECT_FALSE(fs::exists(stagedPath)) << "a staged file that was never placed stays behind";
  EXPECT_EQ(namesIn(bin.path()), std::set<std::string>{"vantrel-a.exe"});
}

TEST(Leftovers, RunsChangingTheRecordAtOnceLoseNoEntry) {
  testsupport::TempDir home;
  testsupport::ScopedEnv env;
  env.Set("XDG_CONFIG_HOME", home.path());
  std::vector<std::thread> runs;
  for (int i = 0; i < 8; ++i) {
    runs.emplace_back([i] {
      for (int round = 0; round < 5; ++round) {
        const std::string name = "m" + std::to_string(i) + "-" + std::to_string(round);
        auto changed = changeInstalled([&](Installed& record) {
          record.Modules[name] = InstalledModule{"1.0.0", "", "", util::Time::NowUTC()};
          return true;
        });
        EXPECT_TRUE(changed) << changed.error().message();
      }
    });
  }
  for (auto& t : runs) t.join();
  auto record = LoadInstalled();
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(record->Modules.size(), 40u);

  // A change with nothing to write creates nothing where there was no configuration yet.
  env.Set("XDG_CONFIG_HOME", home.file("fresh"));
  ASSERT_TRUE(changeInstalled([](Installed&) { return false; }));
  EXPECT_FALSE(fs::exists(home.file("fresh")));
}

}  // namespace
}  // namespace installer
