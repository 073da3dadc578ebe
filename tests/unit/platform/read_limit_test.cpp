// Whole-file reads stop at their limit, whatever the file: an endless device or a sparse file of
// gigabytes costs no more than the limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteTextFile;

TEST(ReadLimitTest, ReadFileStopsOneBytePastItsLimit) {
  TempDir tmp;
  const size_t limit = 100 * 1024;
  struct Case {
    std::string name;
    std::string path;
    bool fits;
  };
  WriteTextFile(tmp.file("at-limit"), std::string(limit, 'a'));
  WriteTextFile(tmp.file("one-over"), std::string(limit + 1, 'a'));
  // A sparse file of 64 GiB: reading it whole would take that much memory.
  testsupport::WriteSparseFile(tmp.file("huge"), uint64_t{64} << 30);
  std::vector<Case> cases = {{"at the limit", tmp.file("at-limit"), true},
                             {"one byte over", tmp.file("one-over"), false},
                             {"64 GiB sparse", tmp.file("huge"), false}};
#ifndef _WIN32
  cases.push_back({"endless device", "/dev/zero", false});
#endif
  for (const Case& c : cases) {
    auto data = platform::ReadFile(c.path, limit);
    if (c.fits) {
      ASSERT_TRUE(data) << c.name << ": " << data.error().message();
      EXPECT_EQ(data->size(), limit) << c.name;
    } else {
      ASSERT_FALSE(data) << c.name;
      EXPECT_EQ(data.error().message(), "read " + c.path + ": file too large (over 102400 bytes)")
          << c.name;
    }
  }
}

}  // namespace
