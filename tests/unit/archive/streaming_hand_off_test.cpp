// The extraction that overlaps the download, driven the way a download drives it: blocks of
// many sizes (smaller than a wake-up's worth, larger than the whole hand-off ring), an archive
// large enough to wrap the ring many times, a download that stops part-way, and an
// extraction that ends before the download does.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include "archive/streaming_extract.h"
#include "support/temp_dir.h"

namespace {

const std::string kEntry = "vantrel-plovo.exe";

// `size` bytes that do not compress.
std::string noise(std::size_t size) {
  std::mt19937 gen(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// A one-entry ustar archive, gzip-compressed at the fastest level.
std::string tarGzOf(const std::string& name, const std::string& content) {
  std::string header(512, '\0');
  std::memcpy(header.data(), name.data(), name.size());
  std::snprintf(header.data() + 100, 8, "%07o", 0755);
  std::snprintf(header.data() + 108, 8, "%07o", 0);
  std::snprintf(header.data() + 116, 8, "%07o", 0);
  std::snprintf(header.data() + 124, 12, "%011zo", content.size());
  std::snprintf(header.data() + 136, 12, "%011o", 0);
  header[156] = '0';
  std::memcpy(header.data() + 257, "ustar", 6);
  std::memcpy(header.data() + 263, "00", 2);
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header.data() + 148, 8, "%06o", sum);

  std::string tar = header + content;
  tar.resize((tar.size() + 511) / 512 * 512 + 1024, '\0');

  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(tar.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(tar.data());
  zs.avail_in = static_cast<uInt>(tar.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Feeds `bytes` in blocks of `block` bytes.
void feed(archive::TarGzStreamExtractor& extractor, std::span<const char> bytes,
          std::size_t block) {
  for (std::size_t off = 0; off < bytes.size(); off += block) {
    extractor.Feed(bytes.subspan(off, std::min(block, bytes.size() - off)));
  }
}

TEST(StreamingHandOff, EveryBlockSizeGivesTheEntryByteForByte) {
  const std::string content = noise(3 << 20);
  const std::string archive = tarGzOf(kEntry, content);
  for (std::size_t block : {std::size_t{1000}, std::size_t{16384}, std::size_t{65536 + 3},
                            std::size_t{300000}, archive.size()}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    testsupport::TempDir dir;
    auto started = archive::TarGzStreamExtractor::Start(kEntry, dir.file(kEntry));
    ASSERT_TRUE(started);
    feed(**started, archive, block);
    (*started)->Finish();
    util::Status result = (*started)->Wait();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(testsupport::ReadTextFile(dir.file(kEntry)) == content);
  }
}

TEST(StreamingHandOff, ADownloadThatStopsPartWayEndsTheExtractionWithAnError) {
  const std::string archive = tarGzOf(kEntry, noise(2 << 20));
  testsupport::TempDir dir;
  auto started = archive::TarGzStreamExtractor::Start(kEntry, dir.file(kEntry));
  ASSERT_TRUE(started);
  feed(**started, std::span<const char>(archive).first(archive.size() / 2), 16384);
  (*started)->Abort();
  util::Status result = (*started)->Wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "vantrel: download ended before the archive did");
}

// Once the extraction has ended (here at once: the bytes are not gzip), the rest of the
// download must pass without waiting for a reader that is gone.
TEST(StreamingHandOff, TheDownloadGoesOnAfterTheExtractionEnded) {
  const std::string notAnArchive = noise(2 << 20);
  testsupport::TempDir dir;
  auto started = archive::TarGzStreamExtractor::Start(kEntry, dir.file(kEntry));
  ASSERT_TRUE(started);
  feed(**started, notAnArchive, 300000);
  (*started)->Finish();
  util::Status result = (*started)->Wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "gzip: invalid header");
}

}  // namespace
