// Checking a downloaded archive against its published digest.
#include "installer/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace installer_test {
namespace {

TEST(VerifyChecksum, ComparesWithoutCaseAndWithoutTrimming) {
  testsupport::TempDir dir;
  testsupport::WriteTextFile(dir.file("archive.zip"), "abc");
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string expected;
    bool ok;
  } cases[] = {
      {digest, true}, {upper, true}, {"", false}, {" " + digest, false}, {digest + "\n", false},
      {digest.substr(0, 63), false}, {digest.substr(0, 63) + "e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("expected \"" + c.expected + "\"");
    auto result = installer::verifyChecksum(dir.file("archive.zip"), c.expected);
    if (c.ok) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), "vantrel: checksum mismatch for archive.zip");
    }
  }
  auto missing = installer::verifyChecksum(dir.file("archive.tar.gz"), digest);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), platform::ErrNotExist())) << missing.error().message();
}

}  // namespace
}  // namespace installer_test
