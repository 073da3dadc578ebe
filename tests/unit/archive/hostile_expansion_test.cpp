// The bound on how far an entry may expand while the archive is still unverified, alone and
// inside the extraction that overlaps the download.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

#include "archive/expansion_guard.h"
#include "archive/streaming_extract.h"
#include "support/hostile_archives.h"
#include "support/temp_dir.h"

namespace {

using archive::ErrExpansionLimit;
using archive::ExpansionGuard;
// One mebibyte, 1048576 bytes, used to size the entries in the cases.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// `size` zero bytes.
class zeroSource final : public archive::ByteSource {
 public:
  explicit zeroSource(std::uint64_t size) : left_(size) {}
  util::Result<std::size_t> Read(std::span<char> buf) override {
    // n is never more than the bytes left or the buffer size; once left_ reaches zero every read
    // returns 0, which marks the end.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left_));
    std::memset(buf.data(), 0, n);
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t left_;
};

// Reads the guarded source to its end; the bytes read, or the error.
util::Result<std::uint64_t> Drain(archive::ByteSource& src) {
  std::string buf(64 * 1024, '\0');
  std::uint64_t total = 0;
  for (;;) {
    // An error from the guard ends the drain at once and is returned unchanged.
    VT_TRY_ASSIGN(std::size_t n, src.Read(buf));
    if (n == 0) return total;
    total += n;
  }
}

// As the cases show, a 64 MiB entry passes even from 1 compressed byte, 320 MiB from 10 MiB (32 to
// 1) passes, and 200 MiB from 1 MiB (200 to 1) stops.
TEST(ExpansionGuardTest, StopsOnlyPastTheAllowanceAndTheRatio) {
  struct Case {
    const char* name;
    std::uint64_t entry, compressed;
    bool stops;
  } cases[] = {
      {"small entry, any ratio", 64 * kMiB, 1, false},
      {"big entry, ordinary ratio", 200 * kMiB, 50 * kMiB, false},
      {"big entry, ratio just within", 320 * kMiB, 10 * kMiB, false},
      {"big entry, bomb ratio", 200 * kMiB, 1 * kMiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zeroSource zeros(c.entry);
    // The callback gives the guard a fixed compressed byte count for the whole read, so only the
    // expanded size changes as the zeros are drained.
    ExpansionGuard guard(zeros, [&] { return c.compressed; });
    auto read = Drain(guard);
    if (c.stops) {
      ASSERT_FALSE(read);
      EXPECT_TRUE(util::Is(read.error(), ErrExpansionLimit()));
    } else {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(*read, c.entry);
    }
  }
}

TEST(ExpansionGuardTest, StreamingExtractionGivesUpOnABombAndEmptiesItsFile) {
  testsupport::TempDir dir;
  const std::string out = dir.file("vantrel-plovo.exe");
  // This builds a tar.gz whose single entry is 512 MiB of zeros, so its expanded size far exceeds
  // its compressed size.
  const std::string bomb =
      testsupport::MakeTarGzBomb({{.path = "vantrel-plovo.exe", .zeroMiB = 512}});
  auto started = archive::TarGzStreamExtractor::Start("vantrel-plovo.exe", out);
  ASSERT_TRUE(started);
  auto& extractor = **started;
  for (std::size_t off = 0; off < bomb.size(); off += 16384) {
    // The bomb is fed in 16384-byte slices; a 40000-byte archive, for example, would go in as
    // 16384, 16384 and 7232.
    extractor.Feed(
        std::span<const char>(bomb).subspan(off, std::min<std::size_t>(16384, bomb.size() - off)));
  }
  // Finish marks the end of the input. Wait then returns the extraction's outcome, here the
  // expansion-limit error.
  extractor.Finish();
  util::Status result = extractor.Wait();
  ASSERT_FALSE(result);
  EXPECT_TRUE(util::Is(result.error(), ErrExpansionLimit())) << result.error().message();
  // Emptied, not removed: the name stays the run's own staging file.
  EXPECT_EQ(std::filesystem::file_size(out), 0u);
}

}  // namespace
