/*
 * Checks the path helpers against tables of inputs and exact expected strings: cleaning, joining,
 * directory names, volume-name lengths and absolute-path tests. The "As" variants take a
 * PathStyle, so both the POSIX and Windows rules run on any host. JoinPath uses the host's own
 * separator, so its expectations go through native(). Each table row streams its input on failure,
 * so a failing case names itself.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace {

using platform::PathStyle;

// One table row: the path given and the exact string expected back.
struct Case {
  const char* in;
  const char* want;
};

TEST(PathTest, CleanPathInPosixForm) {
  // Traced: in "a/../../b", "a/.." cancels out, and the second ".." has nothing left to cancel in
  // a relative path, so it stays and gives "../b". In "/a/../../b" the extra ".." stops at the
  // root and gives "/b". A leading "//" has no meaning in POSIX form, so it collapses to one
  // slash.
  for (Case c : std::initializer_list<Case>{{"", "."},
                                            {"/", "/"},
                                            {"a//b/./c/", "a/b/c"},
                                            {"/a/../../b", "/b"},
                                            {"a/../../b", "../b"},
                                            {"C:/x/../y", "C:/y"},
                                            {"//server/share/../x", "/server/x"},
                                            // Already clean, or nearly.
                                            {".", "."},
                                            {"/usr/bin", "/usr/bin"},
                                            {"../../a", "../../a"},
                                            {"a/..", "."},
                                            {"../a/..", ".."},
                                            {"/..", "/"},
                                            {"a/b/", "a/b"},
                                            {"./a", "a"}}) {
    EXPECT_EQ(platform::CleanPathAs(c.in, PathStyle::Posix), c.want) << c.in;
  }
}

// Drive letters and \\server\share names are kept as they are; ".." never climbs above them,
// so a program started from a network share still finds the directory it was started from.
TEST(PathTest, CleanPathInWindowsFormKeepsTheVolume) {
  // "C:" alone gives "C:." because the part after the drive is empty and cleans to ".". "C:..\\x"
  // keeps its "..", since that path is relative to drive C's current directory and may climb.
  // Forward slashes are accepted and written back as backslashes.
  for (Case c :
       std::initializer_list<Case>{{"", "."},
                                   {"C:", "C:."},
                                   {"C:\\", "C:\\"},
                                   {"C:/a/b/../c", "C:\\a\\c"},
                                   {"C:\\..\\x", "C:\\x"},
                                   {"C:..\\x", "C:..\\x"},
                                   {"\\\\server\\share", "\\\\server\\share"},
                                   {"\\\\server\\share\\", "\\\\server\\share\\"},
                                   {"\\\\server\\share\\..\\x", "\\\\server\\share\\x"},
                                   {"//server/share/tools/./bin", "\\\\server\\share\\tools\\bin"},
                                   {"\\a\\\\b\\", "\\a\\b"},
                                   // Already clean, or nearly.
                                   {"C:\\a\\b", "C:\\a\\b"},
                                   {"C:\\a/b", "C:\\a\\b"},
                                   {"/a", "\\a"},
                                   {"..\\a", "..\\a"},
                                   {"C:\\a\\..", "C:\\"}}) {
    EXPECT_EQ(platform::CleanPathAs(c.in, PathStyle::Windows), c.want) << c.in;
  }
}

// `path` written with "/" in the platform's own form.
std::string native(std::string path) {
  // Only the expected strings are converted; the inputs to JoinPath keep "/" on every platform.
  std::ranges::replace(path, '/', platform::kPathSeparator);
  return path;
}

TEST(PathTest, JoinPathSkipsEmptyPartsAndCleans) {
  EXPECT_EQ(platform::JoinPath({"cfg", "vantrel", "auth.json"}), native("cfg/vantrel/auth.json"));
  EXPECT_EQ(platform::JoinPath({"/x", "a/b"}), native("/x/a/b"));
  // The empty part is dropped, the join gives "/x/../b", and cleaning cancels "x" against "..",
  // leaving "/b".
  EXPECT_EQ(platform::JoinPath({"/x/", "", "../b"}), native("/b"));
  // When all parts are empty the result is an empty string, not the "." that cleaning "" gives.
  EXPECT_EQ(platform::JoinPath({"", ""}), "");
}

TEST(PathTest, DirNameKeepsTheVolume) {
  for (Case c :
       std::initializer_list<Case>{{"C:\\tools\\vantrel.exe", "C:\\tools"},
                                   {"C:\\vantrel.exe", "C:\\"},
                                   {"C:vantrel.exe", "C:."},
                                   {"\\\\server\\share\\vantrel.exe", "\\\\server\\share\\"},
                                   {"\\\\server\\share", "\\\\server\\share"},
                                   {"vantrel.exe", "."}}) {
    // When there is no directory part, the volume is kept: "C:vantrel.exe" gives "C:.", and a bare
    // share name comes back unchanged.
    EXPECT_EQ(platform::DirNameAs(c.in, PathStyle::Windows), c.want) << c.in;
  }
  EXPECT_EQ(platform::DirNameAs("/usr/bin/vantrel", PathStyle::Posix), "/usr/bin");
  EXPECT_EQ(platform::DirNameAs("vantrel", PathStyle::Posix), ".");
}

TEST(PathTest, VolumeNames) {
  // "\\\\srv\\shr" counts 2 + 3 + 1 + 3 = 9. A share name needs both a server and a share, so
  // "\\\\srv" and "\\\\srv\\" give 0, as do a third leading backslash and the "\\\\?\\" prefix.
  // The drive must be a letter, so "1:" gives 0.
  for (auto [in, len] :
       std::initializer_list<std::pair<const char*, size_t>>{{"C:\\x", 2},
                                                             {"c:", 2},
                                                             {"1:\\x", 0},
                                                             {"\\\\srv\\shr\\x", 9},
                                                             {"\\\\srv", 0},
                                                             {"\\\\srv\\", 0},
                                                             {"\\\\\\srv\\shr", 0},
                                                             {"\\\\?\\C:\\x", 0},
                                                             {"\\x", 0}}) {
    EXPECT_EQ(platform::VolumeNameLength(in, PathStyle::Windows), len) << in;
  }
  // POSIX form has no volume names, so even a drive-letter path gives 0.
  EXPECT_EQ(platform::VolumeNameLength("C:\\x", PathStyle::Posix), 0u);
}

// Only a path that means the same from every working directory (and, on Windows, from every
// current drive) is absolute.
TEST(PathTest, AbsolutePaths) {
  // Each row holds the POSIX and the Windows answer. "C:cfg" depends on drive C's current
  // directory and "\\cfg" on the current drive, so Windows counts neither as absolute.
  for (auto [in, posix, windows] : std::initializer_list<std::tuple<const char*, bool, bool>>{
           {"/srv/cfg", true, false},
           {"/", true, false},
           {"", false, false},
           {".", false, false},
           {"rel/cfg", false, false},
           {"C:\\cfg", false, true},
           {"C:/cfg", false, true},
           {"C:", false, false},
           {"C:cfg", false, false},
           {"\\cfg", false, false},
           {"\\\\srv\\shr", false, true},
           {"\\\\srv\\shr\\x", false, true}}) {
    EXPECT_EQ(platform::IsAbsPathAs(in, PathStyle::Posix), posix) << in;
    EXPECT_EQ(platform::IsAbsPathAs(in, PathStyle::Windows), windows) << in;
  }
}

}  // namespace
