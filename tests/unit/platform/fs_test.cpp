/*
 * Tests the file-system helpers in platform/fs.h and platform::RandomBytes, each test working in a
 * fresh TempDir. ReadFile is checked for exact bytes at several sizes, for a file whose length is
 * unknown in advance, and for the errors it gives on a missing path versus a directory. MkdirAll,
 * CreateTemp and its file's write, sync and close steps, Rename, SyncDir and Remove are checked in
 * turn.
 */
#include "platform/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/random.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

// A 1 MiB cap passed to every ReadFile call, above the largest test file of 300 KiB plus 7 bytes.
constexpr size_t kLimit = 1 << 20;

TEST(FsTest, ReadFileDistinguishesMissingFiles) {
  TempDir tmp;
  WriteTextFile(tmp.file("f"), std::string("a\0b", 3));
  auto data = platform::ReadFile(tmp.file("f"), kLimit);
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, std::string("a\0b", 3));

  auto missing = platform::ReadFile(tmp.file("nope"), kLimit);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + tmp.file("nope") + ": no such file or directory");
  EXPECT_TRUE(util::Is(missing.error(), platform::ErrNotExist()));

  auto dir = platform::ReadFile(tmp.path(), kLimit);
  ASSERT_FALSE(dir);
  // A directory also fails, but not as ErrNotExist, so callers can tell a missing file from other
  // failures.
  EXPECT_FALSE(util::Is(dir.error(), platform::ErrNotExist()));
}

TEST(FsTest, ReadFileReturnsEveryByteWhateverTheSize) {
  TempDir tmp;
  // The sizes are empty, one byte, 16 KiB, and 300 KiB plus 7, the last not a multiple of any
  // power-of-two chunk size.
  for (size_t size : {size_t{0}, size_t{1}, size_t{16 * 1024}, size_t{300 * 1024 + 7}}) {
    std::string content(size, '\0');
    // The pattern repeats every 251 bytes, so a block landed at an offset shifted by a power of
    // two would not match.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 % 251);
    WriteTextFile(tmp.file("f"), content);
    auto data = platform::ReadFile(tmp.file("f"), kLimit);
    ASSERT_TRUE(data) << size;
    EXPECT_EQ(*data, content) << size;
  }
#ifndef _WIN32
  // A file whose length is not known in advance is read to its end all the same.
  auto proc = platform::ReadFile("/proc/self/status", kLimit);
  ASSERT_TRUE(proc);
  EXPECT_THAT(*proc, ::testing::HasSubstr("Name:"));
#endif
}

TEST(FsTest, MkdirAllCreatesParentsAndAcceptsExisting) {
  TempDir tmp;
  const std::string deep = tmp.file("a/b/c");
  ASSERT_TRUE(platform::MkdirAll(deep, 0700));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  ASSERT_TRUE(platform::MkdirAll(deep, 0700));
  // A path with ".." and a trailing separator that names an existing directory is also accepted.
  ASSERT_TRUE(platform::MkdirAll(tmp.file("a/b/../b/c/"), 0700));
}

TEST(FsTest, CreateTempIsExclusiveAndFollowsPattern) {
  TempDir tmp;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    // Each name must be the prefix, then digits, then the suffix. Twenty calls must give twenty
    // distinct names, each file with mode 0600.
    auto file = platform::CreateTemp(tmp.path(), ".auth-", ".json.tmp");
    ASSERT_TRUE(file) << file.error().message();
    std::string name = std::filesystem::path(file->path()).filename().string();
    EXPECT_THAT(name, testing::MatchesRegex("\\.auth-[0-9]+\\.json\\.tmp"));
    names.insert(name);
    struct stat st {};
    ASSERT_EQ(::stat(file->path().c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and keeps only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(names.size(), 20u);
}

TEST(FsTest, FileWritesSyncsAndRenamesOverTarget) {
  TempDir tmp;
  WriteTextFile(tmp.file("target"), "old");
  auto file = platform::CreateTemp(tmp.path(), "t.", ".tmp");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetMode(0644));
  ASSERT_TRUE(file->Write(std::string_view("new content")));
  ASSERT_TRUE(file->Sync());
  ASSERT_TRUE(file->Close());
  EXPECT_FALSE(file->is_open());
  // After Close, path() still names the temp file. Rename replaces the existing target, and
  // SyncDir flushes the directory entry that changed.
  ASSERT_TRUE(platform::Rename(file->path(), tmp.file("target")));
  ASSERT_TRUE(platform::SyncDir(tmp.path()));
  EXPECT_EQ(ReadTextFile(tmp.file("target")), "new content");
  EXPECT_FALSE(std::filesystem::exists(file->path()));
}

TEST(FsTest, RemoveReportsMissingPath) {
  TempDir tmp;
  WriteTextFile(tmp.file("f"), "");
  EXPECT_TRUE(platform::Remove(tmp.file("f")));
  auto again = platform::Remove(tmp.file("f"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "remove " + tmp.file("f") + ": no such file or directory");
}

TEST(RandomTest, BytesDiffer) {
  auto a = platform::RandomBytes(32);
  auto b = platform::RandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

}  // namespace
