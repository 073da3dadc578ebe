// Damaged archives give errors, never a crash, a hang or wrong content: cut short at many
// places, single bytes flipped, and central-directory sizes and
// checksums that disagree with the data (an entry that inflates beyond its declared size is
// how a decompression bomb shows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive_lookup.h"
#include "platform/sha256.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace archive_test {
namespace {

const std::string kWanted = "vantrel-hello.exe";
const std::string kWantedSha = "4e4768191df24a20864d5146eb9e76858f8c8aab04959de31453c563840595b8";
const std::vector<std::string> kArchives = {
    "made-infozip-deflate-9.zip",    "made-infozip-store-0.zip",
    "made-infozip-deflate9-fz.zip",  "made-infozip-deflate9-fd.zip",
    "made-gnutar-format-gnu.tar.gz", "made-gnutar-format-posix.tar.gz"};

std::string corpus(const std::string& name) {
  return testsupport::ReadTextFile(testsupport::TestDataDir() + "/archives/" + name);
}

// Found with the right content, or an error: never other content.
void expectErrorOrIntact(const Lookup& got) {
  if (got.kind == Lookup::kFound)
    EXPECT_EQ(got.sha256, kWantedSha) << Describe(got);
  else
    EXPECT_EQ(got.kind, Lookup::kError) << Describe(got);
}

TEST(CorruptArchives, TruncatedAnywhere) {
  testsupport::TempDir dir;
  for (const std::string& name : kArchives) {
    const std::string data = corpus(name);
    const bool zip = name.ends_with(".zip");
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{100}, std::size_t{1000},
          data.size() / 3, data.size() / 2, data.size() - 100, data.size() - 23, data.size() - 1}) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      std::string path = dir.file(std::to_string(cut) + "-" + name);
      testsupport::WriteTextFile(path, data.substr(0, cut));
      Lookup got = LookUp(path, kWanted);
      if (zip || cut <= data.size() / 2) {
        // A zip loses its end record; a tar.gz cut before the executable's end loses its data.
        EXPECT_EQ(got.kind, Lookup::kError) << Describe(got);
      } else {
        expectErrorOrIntact(got);
      }
      Lookup unknown = LookUp(path, "no-such-file");
      EXPECT_NE(unknown.kind, Lookup::kFound);
      // Extraction reads a tar.gz to its end, so it refuses every cut.
      Lookup extracted = Extract(path, kWanted);
      EXPECT_EQ(extracted.kind, Lookup::kError) << Describe(extracted);
    }
  }
}

TEST(CorruptArchives, FlippedBytes) {
  testsupport::TempDir dir;
  for (const std::string& name : kArchives) {
    const std::string data = corpus(name);
    int errors = 0;
    constexpr int kFlips = 48;
    for (int i = 0; i < kFlips; ++i) {
      std::size_t at = data.size() * i / kFlips + static_cast<std::size_t>(i) * 7 % 97;
      if (at >= data.size()) continue;
      SCOPED_TRACE(name + " flipped at " + std::to_string(at));
      std::string damaged = data;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
      std::string path = dir.file("flip-" + name);
      testsupport::WriteTextFile(path, damaged);
      Lookup got = Extract(path, kWanted);
      if (got.kind == Lookup::kError) ++errors;
      // Zip entries carry a CRC-32, a gzip stream a CRC-32 and length at its end: extraction
      // checks both, so damage never passes as content. (The reader alone stops at the entry,
      // before a gzip stream's checksum; it is run below for crashes only.)
      expectErrorOrIntact(got);
      (void)LookUp(path, "no-such-file");
      (void)LookUp(path, kWanted);
    }
    EXPECT_GT(errors, 0) << name;
  }
}

// The central-directory record of `entryName`, found by scanning for its signature.
std::size_t centralRecord(const std::string& zip, const std::string& entryName) {
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 1)) {
    if (zip.compare(at + 46, entryName.size(), entryName) == 0) return at;
  }
  ADD_FAILURE() << entryName << " not in central directory";
  return 0;
}

void put32(std::string& data, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(CorruptArchives, CentralDirectoryDisagreesWithData) {
  struct Case {
    std::string archive;
    std::size_t field;  // offset in the central record: 16 CRC-32, 20 compressed, 24 uncompressed
    std::uint32_t value;
    std::string error;
  } cases[] = {
      {"made-infozip-deflate-9.zip", 24, 1000, "content is larger than its declared size"},
      {"made-infozip-deflate-9.zip", 24, 0, "content is larger than its declared size"},
      {"made-infozip-deflate-9.zip", 24, 70308, "content is smaller than its declared size"},
      {"made-infozip-deflate-9.zip", 16, 0x12345678, "CRC-32 mismatch"},
      {"made-infozip-deflate-9.zip", 20, 1000, "unexpected end of compressed data"},
      {"made-infozip-deflate-9.zip", 20, 0x7fffffff, "data extends past the end of the archive"},
      {"made-infozip-store-0.zip", 16, 0, "CRC-32 mismatch"},
      {"made-infozip-store-0.zip", 24, 70306, "stored entry declares 70306 bytes but holds 70307"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + " field " + std::to_string(c.field) + " = " + std::to_string(c.value));
    std::string data = corpus(c.archive);
    put32(data, centralRecord(data, "dist/bin/" + kWanted) + c.field, c.value);
    std::string path = dir.file(c.archive);
    testsupport::WriteTextFile(path, data);
    Lookup got = LookUp(path, kWanted);
    ASSERT_EQ(got.kind, Lookup::kError) << Describe(got);
    EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
    EXPECT_NE(got.error.find("dist/bin/" + kWanted), std::string::npos)
        << "names the entry: " << got.error;
  }
}

}  // namespace
}  // namespace archive_test
