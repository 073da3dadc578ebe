#include "platform/move_aside.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

// The self-update's swap: the old file under its ".old" name, the new one renamed onto the
// path. On POSIX the path holds the old file until that rename, so a crash in between leaves
// a program there.
TEST(MoveAsideTest, OldFileStaysReachableAndTheNewOneTakesThePath) {
  TempDir tmp;
  const std::string path = tmp.file("vantrel");
  WriteTextFile(path, "old build");
  WriteTextFile(path + ".new", "new build");

  ASSERT_TRUE(platform::MoveAside(path, path + ".old"));
  EXPECT_EQ(ReadTextFile(path + ".old"), "old build");
#ifndef _WIN32
  EXPECT_EQ(ReadTextFile(path), "old build");
#endif
  ASSERT_TRUE(platform::Rename(path + ".new", path));
  EXPECT_EQ(ReadTextFile(path), "new build");
  EXPECT_EQ(ReadTextFile(path + ".old"), "old build");
}

TEST(MoveAsideTest, SomethingInTheWayGivesTheRenameError) {
  TempDir tmp;
  const std::string path = tmp.file("vantrel");
  WriteTextFile(path, "old build");
  WriteTextFile(path + ".old/keep", "x");

  auto moved = platform::MoveAside(path, path + ".old");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message().rfind("rename " + path + " " + path + ".old: ", 0), 0u)
      << moved.error().message();
  EXPECT_EQ(ReadTextFile(path), "old build");
}

}  // namespace
