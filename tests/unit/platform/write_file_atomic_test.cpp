/*
 * Tests WriteFileAtomic on POSIX. It writes into a temporary file named "." + base + "." + digits
 * + ".tmp" beside the target and renames it over the target. Missing parent directories are
 * created 0700, and existing ones keep their mode. Modes are read with stat and directory contents
 * with Names. The failure paths covered are a rename onto a directory, a parent that is a plain
 * file, and a write cut short by RLIMIT_FSIZE in a forked child. Each failure must leave the old
 * content and no temporary file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Masking with 07777 compares only the permission, setuid, setgid and sticky bits, not the file
// type. A failed stat is recorded as a test failure, and the zeroed struct then yields 0.
unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(WriteFileAtomicTest, CreatesMissingDirectoriesOwnerOnly) {
  TempDir tmp;
  const std::string path = tmp.file("a/b/installed.json");
  auto st = platform::WriteFileAtomic(path, "{}", 0644);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(ReadTextFile(path), "{}");
  EXPECT_EQ(Mode(path), 0644u);
  // The new parents get 0700 no matter which mode the file itself is given.
  EXPECT_EQ(Mode(tmp.file("a")), 0700u);
  EXPECT_EQ(Mode(tmp.file("a/b")), 0700u);
  // Only the target is left in its directory, so the temporary file was renamed into place and not
  // copied beside it.
  EXPECT_THAT(Names(tmp.file("a/b")), testing::ElementsAre("installed.json"));
}

TEST(WriteFileAtomicTest, LeavesExistingDirectoryModeAlone) {
  TempDir tmp;
  fs::create_directory(tmp.file("d"));
  ::chmod(tmp.file("d").c_str(), 0755);
  ASSERT_TRUE(platform::WriteFileAtomic(tmp.file("d/f.json"), "x", 0600));
  EXPECT_EQ(Mode(tmp.file("d")), 0755u);
  EXPECT_EQ(Mode(tmp.file("d/f.json")), 0600u);
}

TEST(WriteFileAtomicTest, ReplacesByRenameNotInPlace) {
  TempDir tmp;
  const std::string path = tmp.file("installed.json");
  WriteTextFile(path, "old content");
  // A second name for the old file: an in-place write would change it too.
  fs::create_hard_link(path, tmp.file("old-link"));

  ASSERT_TRUE(platform::WriteFileAtomic(path, "new", 0644));
  EXPECT_EQ(ReadTextFile(path), "new");
  // The hard link still reads the old text, so the target name now points at a new file and the
  // old one was never written to.
  EXPECT_EQ(ReadTextFile(tmp.file("old-link")), "old content");
  EXPECT_THAT(Names(tmp.path()), testing::UnorderedElementsAre("installed.json", "old-link"));
}

// The rename fails when the target is a directory; the error names the temporary file, whose
// name keeps the dotted base name between a leading "." and the random part.
TEST(WriteFileAtomicTest, FailedRenameReportsTempNameAndCleansUp) {
  TempDir tmp;
  const std::string path = tmp.file("registry-cache.v2.json");
  // Making path/occupied turns the target into a non-empty directory, so the final rename must
  // fail.
  fs::create_directories(path + "/occupied");

  auto st = platform::WriteFileAtomic(path, "data", 0644);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(),
              testing::MatchesRegex("rename .*/\\.registry-cache\\.v2\\.json\\.[0-9]+\\.tmp " +
                                    path + ": .*"));
  // Only the occupying directory remains, so the temporary file was removed after the failed
  // rename.
  EXPECT_THAT(Names(tmp.path()), testing::ElementsAre("registry-cache.v2.json"));
}

TEST(WriteFileAtomicTest, ParentThatIsAFileIsAnError) {
  TempDir tmp;
  WriteTextFile(tmp.file("plain"), "");
  auto st = platform::WriteFileAtomic(tmp.file("plain/sub/f.json"), "x", 0644);
  ASSERT_FALSE(st);
  // The error names the first path component that is not a directory, not the full target path.
  EXPECT_EQ(st.error().message(), "mkdir " + tmp.file("plain") + ": not a directory");
}

// A write that fails part-way (here: the file-size limit, as a full disk would) leaves the old
// file intact and no temporary file. Runs in a child process so the limit stays there.
TEST(WriteFileAtomicTest, FailedWriteKeepsOldFileAndLeavesNoTemp) {
  TempDir tmp;
  const std::string path = tmp.file("installed.json");
  WriteTextFile(path, "old content");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // With SIGXFSZ ignored, going past the limit makes write fail with EFBIG, reported as "file
    // too large", instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte cap against a 1 MiB write makes the write fail part-way through.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child sends its result back as text through the pipe, because test expectations made
    // inside a forked child would not reach the parent's report.
    auto st = platform::WriteFileAtomic(path, std::string(1 << 20, 'x'), 0644);
    std::string message = st ? "ok" : st.error().message();
    (void)!::write(fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buf[512];
  // The read loop ends at EOF. EOF comes once the child exits and its write end closes, which
  // works because the parent already closed its own copy of that end.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  // Waiting for the child reaps it and makes sure it has finished before the files are checked.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  EXPECT_THAT(message, testing::MatchesRegex("write .*/\\.installed\\.json\\.[0-9]+\\.tmp: "
                                             "file too large"));
  EXPECT_EQ(ReadTextFile(path), "old content");
  EXPECT_THAT(Names(tmp.path()), testing::ElementsAre("installed.json"));
}

}  // namespace
