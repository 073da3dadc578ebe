/*
 * Tests the working-directory helpers against a real temporary directory. MakeTempDir builds new
 * directory names from a prefix and a random lower-case alphanumeric tail, and RemoveAll deletes
 * whole trees, read-only files included, without following directory links. ReadDir lists entries,
 * optionally only those whose names start with a prefix, and Remove deletes a file that has no
 * write permission. Where the system cannot make a directory link, the link test skips and the
 * listing test drops the link from its expectations.
 */
#include "platform/workdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "platform/file_stream.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteTextFile;

TEST(WorkdirTest, MakeTempDirMakesNewDirectoriesFromThePrefix) {
  TempDir tmp;
  std::set<std::string> made;
  for (int i = 0; i < 10; ++i) {
    auto dir = platform::MakeTempDir(tmp.path(), "vantrel-install-");
    ASSERT_TRUE(dir) << dir.error().message();
    EXPECT_TRUE(fs::is_directory(*dir));
    const std::string name = platform::BaseName(*dir);
    ASSERT_THAT(name, testing::StartsWith("vantrel-install-"));
    // 16 is the length of "vantrel-install-", so random is exactly the part MakeTempDir added.
    const std::string random = name.substr(16);
    EXPECT_FALSE(random.empty());
    EXPECT_EQ(random.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos)
        << name;
    made.insert(*dir);
  }
  // Ten calls under one parent gave ten distinct paths. A parent that does not exist is an error
  // and is not created.
  EXPECT_EQ(made.size(), 10u);
  EXPECT_FALSE(platform::MakeTempDir(tmp.file("missing"), "x-"));
}

TEST(WorkdirTest, RemoveAllTakesTheWholeTreeReadOnlyFilesIncluded) {
  TempDir tmp;
  const std::string root = tmp.file("work");
  WriteTextFile(platform::JoinPath({root, "a", "b", "deep.txt"}), "x");
  WriteTextFile(platform::JoinPath({root, "top.txt"}), "y");
  // A file without the owner's write bit (read-only on Windows) must not stop the removal.
  auto locked = platform::OutputFile::Create(platform::JoinPath({root, "a", "locked.exe"}), 0555);
  ASSERT_TRUE(locked);
  ASSERT_TRUE(locked->Close());

  ASSERT_TRUE(platform::RemoveAll(root));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(platform::RemoveAll(root)) << "a missing path is not an error";
}

TEST(WorkdirTest, RemoveAllRemovesLinksWithoutFollowingThem) {
  TempDir tmp;
  WriteTextFile(tmp.file("keep/precious.txt"), "keep me");
  const std::string root = tmp.file("work");
  ASSERT_TRUE(platform::MkdirAll(root, 0700));
  std::error_code ec;
  // The link points outside root, at keep. RemoveAll must delete the link entry itself and leave
  // keep/precious.txt untouched.
  fs::create_directory_symlink(tmp.file("keep"), platform::JoinPath({root, "link"}), ec);
  if (ec) GTEST_SKIP() << "cannot create a directory link here: " << ec.message();

  ASSERT_TRUE(platform::RemoveAll(root));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(tmp.file("keep/precious.txt")));
}

TEST(WorkdirTest, ReadDirListsEntriesByPrefixWithoutFollowingLinks) {
  TempDir tmp;
  WriteTextFile(tmp.file("vantrel-install-a/archive.tar.gz"), "x");
  WriteTextFile(tmp.file("vantrel-install-file"), "x");
  WriteTextFile(tmp.file("other/file"), "x");
  std::error_code ec;
  fs::create_directory_symlink(tmp.file("other"), tmp.file("vantrel-install-link"), ec);
  // If the link could not be made, the counts and the expected map below leave the link out
  // instead of skipping the test.
  const bool linked = !ec;

  auto all = platform::ReadDir(tmp.path());
  ASSERT_TRUE(all) << all.error().message();
  // The unfiltered list holds vantrel-install-a, vantrel-install-file and other, plus the link
  // when it exists.
  EXPECT_EQ(all->size(), linked ? 4u : 3u);
  auto some = platform::ReadDir(tmp.path(), "vantrel-install-");
  ASSERT_TRUE(some);
  std::map<std::string, bool> dirs;
  for (const auto& entry : *some) {
    dirs[entry.name] = entry.is_dir;
    const auto age = std::chrono::system_clock::now() - entry.modified;
    // Every entry was written moments ago, so its modified time must lie within five minutes of
    // now in either direction.
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5)) << entry.name;
  }
  std::map<std::string, bool> want = {{"vantrel-install-a", true}, {"vantrel-install-file", false}};
  // The link to a directory reports is_dir false, which shows that ReadDir describes the link and
  // not its target.
  if (linked) want["vantrel-install-link"] = false;
  EXPECT_EQ(dirs, want);
  EXPECT_FALSE(platform::ReadDir(tmp.file("missing")));
}

TEST(FsTest, RemoveTakesAFileWithoutWritePermission) {
  TempDir tmp;
  auto file = platform::CreateTemp(tmp.path(), "ro-", ".tmp");
  ASSERT_TRUE(file);
  // The write permission is removed while the file is still open. Remove must then succeed on a
  // file with mode 0444.
  ASSERT_TRUE(file->SetMode(0444));
  ASSERT_TRUE(file->Close());
  auto removed = platform::Remove(file->path());
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_FALSE(fs::exists(file->path()));
}

}  // namespace
