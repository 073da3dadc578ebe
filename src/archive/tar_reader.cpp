/*
 * Reads tar headers block by block from a counting stream, folds long-name and pax extension
 * headers into the next real entry, and hands out each entry's content as a byte source.
 * Impl::next first skips whatever is left of the previous entry and its padding, so a source from
 * Content() is only good until the next Next() call. Every data read goes through one EntryData,
 * which caps reads at the entry's stored size. Sparse entries wrap it in SparseContent, and
 * entries whose content cannot be produced get a FailingContent that reports the error when read.
 * The ended flag stops further header reads once the stream has run out.
 */
#include "archive/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "archive/tar_format.h"
#include "util/quote.h"

namespace archive {
namespace {

using tar::kBlockSize;

// Upper bound on the chunk count declared at the start of a format 1.0 sparse map, checked before
// any chunk is stored, so a large count cannot make the vector grow without limit.
constexpr std::size_t kMaxSparseChunks = 1 << 20;

// Bytes needed to round size up to a whole block. Size 700 gives (512 - 188) % 512 = 324. A
// multiple of 512 gives 0 thanks to the outer modulo, rather than a full extra block.
std::uint64_t paddingFor(std::uint64_t size) {
  return (kBlockSize - size % kBlockSize) % kBlockSize;
}

// Entry names in messages are the archive's own text.
util::Error truncated(std::string_view what) {
  return util::Error("tar: unexpected end of data in " + util::EscapeNonPrintable(what));
}

// Counts the bytes read from the archive stream, for error messages.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource& in) : in_(in) {}
  util::Result<std::size_t> Read(std::span<char> buf) override {
    VT_TRY_ASSIGN(std::size_t n, in_.Read(buf));
    // Every byte passed through is counted, including data and padding that skipCurrent discards,
    // so next() can name the exact stream offset where each header began.
    offset_ += n;
    return n;
  }
  std::uint64_t offset() const { return offset_; }

 private:
  ByteSource& in_;
  std::uint64_t offset_ = 0;
};

// The stored data of one entry: exactly `remaining` bytes, or an error when the archive ends
// before them.
class EntryData final : public ByteSource {
 public:
  explicit EntryData(ByteSource& in) : in_(in) {}
  // Starts a new window of `size` bytes. The path is used only to name the entry in truncation
  // errors.
  void Reset(std::string path, std::uint64_t size) {
    path_ = std::move(path);
    remaining_ = size;
  }
  std::uint64_t remaining() const { return remaining_; }
  const std::string& path() const { return path_; }

  util::Result<std::size_t> Read(std::span<char> buf) override {
    // The underlying stream is never asked for more than remaining_, so reading content cannot run
    // into the next header. A zero read before remaining_ reaches zero means the archive ended
    // inside the data.
    if (remaining_ == 0) return 0;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), remaining_));
    VT_TRY_ASSIGN(std::size_t n, in_.Read(buf.first(want)));
    if (n == 0) return util::Fail(truncated(path_));
    remaining_ -= n;
    return n;
  }

 private:
  ByteSource& in_;
  std::string path_;
  std::uint64_t remaining_ = 0;
};

// Expands a sparse file: the stored chunks at their offsets, zeros in between, `realSize`
// bytes in all.
class SparseContent final : public ByteSource {
 public:
  SparseContent(EntryData& data, std::vector<tar::SparseChunk> map, std::uint64_t realSize)
      : data_(data), map_(std::move(map)), realSize_(realSize) {}

  // Each call returns bytes from one region only: either the rest of the current chunk, read from
  // the stored data, or zeros up to the next chunk or realSize_. The map was already checked by
  // checkSparseMap, so chunks are sorted, disjoint and within realSize_.
  util::Result<std::size_t> Read(std::span<char> buf) override {
    while (next_ < map_.size() && pos_ >= map_[next_].offset + map_[next_].length) ++next_;
    // Once pos_ reaches realSize_ the content is over, even if stored bytes remain unread;
    // skipCurrent discards them later.
    if (pos_ >= realSize_) return 0;
    if (next_ < map_.size() && pos_ >= map_[next_].offset) {
      std::uint64_t left = map_[next_].offset + map_[next_].length - pos_;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left));
      VT_TRY_ASSIGN(std::size_t n, data_.Read(buf.first(want)));
      if (n == 0) return util::Fail(truncated(data_.path()));
      pos_ += n;
      return n;
    }
    // In a hole, zeros run up to the next chunk's start or, after the last chunk, up to realSize_.
    // Example: with map {(0,10),(100,5)}, realSize 200 and pos_ at 10, a large buffer gets 90
    // zeros. After the second chunk it gets 95 more.
    std::uint64_t holeEnd = next_ < map_.size() ? map_[next_].offset : realSize_;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), holeEnd - pos_));
    std::memset(buf.data(), 0, n);
    pos_ += n;
    return n;
  }

 private:
  EntryData& data_;
  std::vector<tar::SparseChunk> map_;
  std::uint64_t realSize_;
  std::uint64_t pos_ = 0;
  std::size_t next_ = 0;
};

// Content that cannot be produced: every read gives the error.
class FailingContent final : public ByteSource {
 public:
  // Every call returns a copy of the same stored error, so repeated reads keep failing.
  explicit FailingContent(util::Error err) : err_(std::move(err)) {}
  util::Result<std::size_t> Read(std::span<char>) override { return util::Fail(err_); }

 private:
  util::Error err_;
};

// The chunks must be in order, not overlap, lie inside the file and not need more data than
// is stored.
util::Status checkSparseMap(const std::vector<tar::SparseChunk>& map, std::uint64_t realSize,
                            std::uint64_t stored, const std::string& path) {
  // end is where the previous chunk stopped, so a chunk that starts before it is out of order or
  // overlaps; adjacent chunks are allowed. The bound is tested as offset > realSize - length only
  // after length <= realSize is known, so the sum cannot overflow. Because the chunks are disjoint
  // and inside the file, total never exceeds realSize.
  std::uint64_t end = 0, total = 0;
  for (const auto& chunk : map) {
    if (chunk.offset < end || chunk.length > realSize || chunk.offset > realSize - chunk.length) {
      return util::Fail("tar: " + util::EscapeNonPrintable(path) + ": invalid sparse map");
    }
    end = chunk.offset + chunk.length;
    total += chunk.length;
  }
  if (total > stored)
    return util::Fail("tar: " + util::EscapeNonPrintable(path) +
                      ": sparse map needs more data than is stored");
  return {};
}

// Reads the map that starts the data of a sparse file in format 1.0: decimal numbers, one per
// line (the count, then offset and length of each chunk), padded to a whole block.
util::Result<std::vector<tar::SparseChunk>> readSparseMapBlocks(EntryData& data) {
  std::array<char, kBlockSize> block{};
  std::size_t pos = kBlockSize;  // nothing buffered yet
  // Reads one newline-terminated number, refilling the block whenever it is used up, so a number
  // may span two blocks. Any short block read counts as truncation. Collection also stops after 21
  // characters without a newline, which bounds the text handed to ParseDecimal.
  auto nextNumber = [&]() -> util::Result<std::uint64_t> {
    std::string digits;
    for (;;) {
      if (pos == kBlockSize) {
        VT_TRY_ASSIGN(std::size_t n, ReadUpTo(data, block));
        if (n != kBlockSize) return util::Fail(truncated(data.path()));
        pos = 0;
      }
      char c = block[pos++];
      if (c == '\n') break;
      digits.push_back(c);
      if (digits.size() > 20) break;
    }
    auto n = tar::ParseDecimal(digits);
    if (!n)
      return util::Fail("tar: " + util::EscapeNonPrintable(data.path()) + ": invalid sparse map");
    return *n;
  };
  // The first number is the chunk count. It is limited before the loop, and each chunk then takes
  // two more numbers.
  VT_TRY_ASSIGN(std::uint64_t count, nextNumber());
  if (count > kMaxSparseChunks)
    return util::Fail("tar: " + util::EscapeNonPrintable(data.path()) + ": sparse map too long");
  std::vector<tar::SparseChunk> map;
  for (std::uint64_t i = 0; i < count; ++i) {
    VT_TRY_ASSIGN(std::uint64_t offset, nextNumber());
    VT_TRY_ASSIGN(std::uint64_t length, nextNumber());
    map.push_back({offset, length});
  }
  return map;  // the rest of the current block is padding, already consumed
}

// Extension data (a long name or pax records) read whole, within a size limit.
util::Result<std::string> readExtension(EntryData& data, std::uint64_t size, std::uint64_t offset) {
  // The size limit is checked before the string is allocated, so a header's declared size cannot
  // force a large allocation. The whole text must arrive; a short read is reported with the
  // header's offset.
  if (size > TarReader::kMaxExtensionSize) {
    return util::Fail("tar: extension header at offset " + std::to_string(offset) + " declares " +
                      std::to_string(size) + " bytes, more than allowed");
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  VT_TRY_ASSIGN(std::size_t n, ReadUpTo(data, text));
  if (n != text.size())
    return util::Fail(truncated("extension header at offset " + std::to_string(offset)));
  return text;
}

bool typeHasNoData(char type) {
  // Hard links, symbolic links, devices, directories and FIFOs: any size field is ignored.
  return type >= '1' && type <= '6';
}

}  // namespace

// in must be declared before data, because members are built in declaration order and data reads
// through in. While content is null, Content() hands out data itself.
struct TarReader::Impl {
  explicit Impl(ByteSource& source) : in(source), data(in) {}
  CountingSource in;
  EntryData data;
  std::uint64_t padding = 0;  // padding after the current entry's data
  std::unique_ptr<ByteSource> content;
  // Set once the stream is known to be exhausted. next() then reads no more headers.
  bool ended = false;

  util::Result<std::optional<TarEntry>> next();
  util::Status skipCurrent();
  util::Status skipGnuSparseExtensions(tar::Block header);
};

// Drops any sparse or failing wrapper first, then discards the unread data and padding of the
// current entry. This lets callers read part of an entry's content, or none of it. It runs at the
// start of next() and after each extension header.
util::Status TarReader::Impl::skipCurrent() {
  content.reset();
  std::uint64_t rest = data.remaining();
  VT_TRY_ASSIGN(bool complete, Discard(in, rest + padding));
  // Missing padding after the last entry is tolerated, as other readers do; missing data is not.
  std::uint64_t left = data.remaining();
  // Zeroing remaining makes a second call skip nothing, while keeping the path for later messages.
  data.Reset(data.path(), 0);
  padding = 0;
  if (!complete && left > 0) return util::Fail(truncated(data.path()));
  // The stream ended inside padding only. That is no error here, but ended stops the next header
  // read.
  if (!complete) ended = true;
  return {};
}

// An 'S' header may be followed by extension blocks, each with a flag at kGnuExtensionIsExtended
// saying whether another follows. They sit between the header and its data, so they are read
// straight from in and their contents are not used.
util::Status TarReader::Impl::skipGnuSparseExtensions(tar::Block header) {
  bool more = header[tar::kGnuIsExtended] != 0;
  std::array<char, kBlockSize> block{};
  while (more) {
    VT_TRY_ASSIGN(std::size_t n, ReadUpTo(in, block));
    if (n != kBlockSize) return util::Fail(truncated("sparse header extension"));
    more = block[tar::kGnuExtensionIsExtended] != 0;
  }
  return {};
}

// Loops over headers. Extension headers (L, K, x, g) record their effect and the loop continues;
// the first other header becomes the entry. A zero block or a clean end of stream ends the
// archive, unless an extension header is still waiting for its entry.
util::Result<std::optional<TarEntry>> TarReader::Impl::next() {
  VT_TRY(skipCurrent());
  std::optional<std::string> longName;
  std::optional<tar::PaxRecords> pax;
  bool pendingExtension = false;
  std::array<char, kBlockSize> block{};
  for (;;) {
    if (ended) break;
    // The offset is taken before the read, so messages name the header's first byte.
    std::uint64_t headerOffset = in.offset();
    VT_TRY_ASSIGN(std::size_t n, ReadUpTo(in, block));
    // No bytes at all at a header boundary is a clean end. A partial block is truncation.
    if (n == 0) break;
    if (n != kBlockSize)
      return util::Fail(truncated("header at offset " + std::to_string(headerOffset)));
    tar::Block header(block);
    // The first zero block ends the archive. Any further zero blocks are not read.
    if (tar::IsZeroBlock(header)) break;
    std::string where = "header at offset " + std::to_string(headerOffset);
    if (!tar::ChecksumMatches(header)) return util::Fail("tar: invalid checksum in " + where);
    auto headerSize = tar::ParseNumber(header, tar::kSize);
    if (!headerSize) return util::Fail("tar: invalid size field in " + where);
    char type = header[tar::kTypeFlag];

    // The extension's data goes through the same EntryData, so skipCurrent can drop whatever
    // readExtension left unread, along with the padding.
    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
      data.Reset(where, *headerSize);
      padding = paddingFor(*headerSize);
      pendingExtension = true;
      if (type == 'L') {
        VT_TRY_ASSIGN(std::string name, readExtension(data, *headerSize, headerOffset));
        longName = name.substr(0, name.find('\0'));  // the last of several long names wins
      } else if (type == 'x') {
        VT_TRY_ASSIGN(std::string records, readExtension(data, *headerSize, headerOffset));
        // A later x header replaces the records of an earlier one completely rather than merging
        // with them.
        VT_TRY_ASSIGN(pax, tar::ParsePax(records));
      }
      // K (long link target) and g (global pax records) say nothing the lookup needs.
      VT_TRY(skipCurrent());
      // Running out inside an extension header's padding is an error here, unlike after a regular
      // entry, because an entry must still follow.
      if (ended) return util::Fail(truncated(where));
      continue;
    }

    TarEntry entry;
    entry.type = type;
    // Path precedence: a pax path first, then a GNU long name, then the header's own name fields.
    if (pax && pax->path) {
      entry.path = *pax->path;
    } else if (longName) {
      entry.path = *longName;
    } else {
      entry.path = tar::HeaderPath(header);
    }
    // Link, device, directory and FIFO types store no data, whatever their size field says. A pax
    // size overrides the header size only for types that do store data.
    std::uint64_t stored = typeHasNoData(type) ? 0 : *headerSize;
    if (pax && pax->size && !typeHasNoData(type)) stored = *pax->size;
    // A NUL type flag with a trailing slash is treated as a directory, not a regular file.
    entry.regular = type == '0' || (type == '\0' && !entry.path.ends_with('/'));
    if (type == 'S') VT_TRY(skipGnuSparseExtensions(header));

    data.Reset(entry.path, stored);
    padding = paddingFor(stored);
    entry.size = stored;
    content.reset();
    // Sparse expansion applies only to regular entries with pax sparse keys, and entry.size
    // becomes the expanded size. Problems are reported through content rather than as a Next()
    // error, so the archive can still be walked past this entry.
    if (entry.regular && pax && pax->sparse) {
      if (pax->sparseName) entry.path = *pax->sparseName;
      data.Reset(entry.path, stored);
      std::uint64_t realSize = pax->sparseRealSize.value_or(0);
      entry.size = realSize;
      // Format 1.0 needs major "1" and minor "0". Format 0.x is accepted when the major is "0" or
      // absent, whatever the minor.
      bool v1 = pax->sparseMajor == "1" && pax->sparseMinor == "0";
      bool v0 = pax->sparseMajor.empty() || pax->sparseMajor == "0";
      if (!pax->sparseRealSize || !(v0 || v1)) {
        content = std::make_unique<FailingContent>(util::Error(
            "tar: " + util::EscapeNonPrintable(entry.path) + ": unsupported sparse file format"));
        return entry;
      }
      // The map from the pax records (0.x) is the default. For 1.0 it is replaced by the map read
      // from the start of the data, which also consumes those blocks, so data.remaining()
      // afterwards counts only chunk bytes.
      util::Result<std::vector<tar::SparseChunk>> map = std::move(pax->sparseMap);
      if (v1) map = readSparseMapBlocks(data);
      if (!map) {
        content = std::make_unique<FailingContent>(map.error());
      } else if (auto valid = checkSparseMap(*map, realSize, data.remaining(), entry.path);
                 !valid) {
        content = std::make_unique<FailingContent>(valid.error());
      } else {
        content = std::make_unique<SparseContent>(data, std::move(*map), realSize);
      }
    }
    return entry;
  }
  // An L, K, x or g header with no entry after it is an error, even though the archive otherwise
  // ended cleanly.
  if (pendingExtension) return util::Fail("tar: archive ends after an extension header");
  ended = true;
  return std::nullopt;
}

TarReader::TarReader(ByteSource& in) : impl_(std::make_unique<Impl>(in)) {}
TarReader::~TarReader() = default;

util::Result<std::optional<TarEntry>> TarReader::Next() { return impl_->next(); }

// Returns the wrapper for sparse or failing entries, otherwise the plain data window. Both become
// stale at the next Next() call, which resets content and skips the data.
ByteSource& TarReader::Content() {
  if (impl_->content) return *impl_->content;
  return impl_->data;
}

}  // namespace archive
