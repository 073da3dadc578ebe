/*
 * Reads a zip archive through random-access reads. Open finds the end of central directory record,
 * or its zip64 form, near the end of the file. Next walks the central directory one header at a
 * time, and OpenEntry checks an entry's local header and returns a ByteSource for its stored or
 * deflated data. The gap between where the central directory really starts and where its record
 * says it starts is kept as a shift and added to every local header offset, so archives with bytes
 * in front still open. EntryContent checks the produced size and CRC-32 only when the data ends,
 * so only a read that returns zero confirms the content.
 */
#include "archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "util/quote.h"

namespace archive {
namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
// Fixed sizes of each record before its variable-length parts.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// The end record's comment length is 16 bits, so the record must lie within the last kEndSize +
// kMaxComment bytes of the file.
constexpr std::size_t kMaxComment = 0xffff;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
// Caps the bytes read from the file, and the bytes inflated, in one step.
constexpr std::size_t kChunk = 64 * 1024;

// Little-endian decoding from raw bytes. Casting to unsigned char keeps bytes above 0x7f from
// sign-extending.
std::uint16_t u16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t u32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::uint64_t u64(const char* p) {
  return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

util::Error formatError(std::string_view what) {
  return util::Error("zip: not a valid zip file: " + std::string(what));
}

// Reads exactly buf.size() bytes at `offset`, or fails with `what`.
util::Status readExactAt(platform::InputFile& file, std::span<char> buf, std::uint64_t offset,
                         std::string_view what) {
  VT_TRY_ASSIGN(std::size_t n, file.ReadAt(buf, offset));
  if (n != buf.size()) return util::Fail(formatError(what));
  return {};
}

struct EndRecord {
  std::uint64_t cdSize = 0;
  std::uint64_t cdOffset = 0;
  std::uint64_t cdEnd = 0;  // file position where the central directory should end
};

util::Result<EndRecord> findEndRecord(platform::InputFile& file, std::uint64_t fileSize) {
  if (fileSize < kEndSize) return util::Fail(formatError("too short"));
  // Start of the window that can hold the end record. For a 100-byte file it is 0; for a 1 MB file
  // it is fileSize - 65557.
  std::uint64_t tailStart = fileSize - std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment);
  std::vector<char> tail(static_cast<std::size_t>(fileSize - tailStart));
  VT_TRY(readExactAt(file, tail, tailStart, "end of central directory unreadable"));
  // The last signature whose comment fits in the file; bytes after the comment are tolerated.
  std::optional<std::uint64_t> endPos;
  // Scans backwards from the last position where a whole record fits, and i-- > 0 lets i reach 0
  // without wrapping. A match counts only if its declared comment fits inside the tail.
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (u32(&tail[i]) != kEndSig) continue;
    if (i + kEndSize + u16(&tail[i + 20]) <= tail.size()) {
      endPos = tailStart + i;
      break;
    }
  }
  if (!endPos) return util::Fail(formatError("no end of central directory record"));
  const char* end = &tail[*endPos - tailStart];
  // Offsets 12 and 16 hold the 32-bit central directory size and offset. cdEnd is the end record's
  // own position.
  EndRecord record{u32(end + 12), u32(end + 16), *endPos};

  std::array<char, kEnd64LocatorSize> locator{};
  // A zip64 locator, if any, sits right before the end record. A failed read counts as no locator.
  bool haveLocator =
      *endPos >= kEnd64LocatorSize &&
      file.ReadAt(locator, *endPos - kEnd64LocatorSize).value_or(0) == locator.size() &&
      u32(locator.data()) == kEnd64LocatorSig;
  if (!haveLocator) {
    // Saturated 32-bit values mean the real ones exist only in a zip64 record, which cannot be
    // found without the locator.
    if (record.cdSize == 0xffffffff || record.cdOffset == 0xffffffff) {
      return util::Fail(formatError("zip64 end of central directory is missing"));
    }
    return record;
  }
  // The zip64 record normally sits right before its locator; the locator's own offset misses
  // any data in front of the archive, so it is only the second choice.
  std::array<char, kEnd64Size> end64{};
  std::uint64_t locatorPos = *endPos - kEnd64LocatorSize;
  std::vector<std::uint64_t> candidates;
  if (locatorPos >= kEnd64Size) candidates.push_back(locatorPos - kEnd64Size);
  candidates.push_back(u64(locator.data() + 8));
  for (std::uint64_t pos : candidates) {
    // Candidates that cannot hold a whole record, or whose signature does not match, fall through
    // to the next one.
    if (pos > fileSize - kEnd64Size) continue;
    VT_TRY_ASSIGN(std::size_t n, file.ReadAt(end64, pos));
    if (n != end64.size() || u32(end64.data()) != kEnd64Sig) continue;
    // Offsets 40 and 48 hold the 64-bit central directory size and offset. The record's position
    // becomes cdEnd, because the central directory ends where the zip64 record begins.
    return EndRecord{u64(end64.data() + 40), u64(end64.data() + 48), pos};
  }
  return util::Fail(formatError("zip64 end of central directory record not found"));
}

// A stored or deflated entry's content, read from the file in chunks.
class EntryContent final : public ByteSource {
 public:
  // pos_ is the next file position to read, and compressedLeft_ counts the stored bytes not yet
  // read.
  EntryContent(platform::InputFile& file, const ZipEntry& entry, std::uint64_t dataStart)
      : file_(file), entry_(entry), pos_(dataStart), compressedLeft_(entry.compressedSize) {}
  // inflateEnd runs only if inflateInit2 succeeded, as tracked by inflating_.
  ~EntryContent() override {
    if (inflating_) inflateEnd(&zs_);
  }

  util::Status Init() {
    if (entry_.method == kMethodDeflate) {
      input_.resize(kChunk);
      // Negative window bits select raw deflate, with no zlib header or trailer.
      if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) return util::Fail("zip: cannot start inflating");
      inflating_ = true;
    }
    return {};
  }

  util::Result<std::size_t> Read(std::span<char> buf) override {
    // After finish has set done_, later reads return 0 without repeating the checks.
    if (done_ || buf.empty()) return 0;
    return entry_.method == kMethodStored ? readStored(buf) : readDeflated(buf);
  }

 private:
  util::Error entryError(std::string_view what) const {
    return util::Error("zip: " + util::EscapeNonPrintable(entry_.name) + ": " + std::string(what));
  }

  // Runs once, when the data is exhausted. The output must match the declared size and CRC-32
  // exactly; otherwise the end of content becomes an error.
  util::Result<std::size_t> finish() {
    done_ = true;
    if (produced_ != entry_.size)
      return util::Fail(entryError("content is smaller than its declared size"));
    if (crc_ != entry_.crc32) return util::Fail(entryError("checksum error (CRC-32 mismatch)"));
    return 0;
  }

  // Stored data is copied straight through, with the CRC updated on each piece. The end of the
  // stored bytes triggers finish.
  util::Result<std::size_t> readStored(std::span<char> buf) {
    if (compressedLeft_ == 0) return finish();
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({buf.size(), compressedLeft_, kChunk}));
    VT_TRY_ASSIGN(std::size_t n, file_.ReadAt(buf.first(want), pos_));
    if (n == 0) return util::Fail(entryError("unexpected end of data"));
    pos_ += n;
    compressedLeft_ -= n;
    produced_ += n;
    crc_ = static_cast<std::uint32_t>(
        crc32(crc_, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n)));
    return n;
  }

  util::Result<std::size_t> readDeflated(std::span<char> buf) {
    for (;;) {
      // Input is refilled only after zlib has consumed the whole previous chunk.
      if (zs_.avail_in == 0 && compressedLeft_ > 0) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(compressedLeft_, input_.size()));
        VT_TRY_ASSIGN(std::size_t n, file_.ReadAt(std::span<char>(input_.data(), want), pos_));
        if (n == 0) return util::Fail(entryError("unexpected end of data"));
        pos_ += n;
        compressedLeft_ -= n;
        zs_.next_in = reinterpret_cast<Bytef*>(input_.data());
        zs_.avail_in = static_cast<uInt>(n);
      }
      // One byte more than the declared size may come out, so that a longer entry is caught.
      std::uint64_t left = entry_.size - produced_;
      // Example: with a declared size of 10 and 10 bytes already produced, allowed is 1, so any
      // extra byte makes produced_ 11 and fails. With a whole chunk or more left, output is capped
      // at kChunk.
      std::uint64_t allowed = left >= kChunk ? kChunk : left + 1;
      zs_.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs_.avail_out = static_cast<uInt>(std::min<std::uint64_t>({buf.size(), allowed, kChunk}));
      const uInt room = zs_.avail_out;
      int rc = inflate(&zs_, Z_NO_FLUSH);
      std::size_t n = room - zs_.avail_out;
      produced_ += n;
      if (produced_ > entry_.size)
        return util::Fail(entryError("content is larger than its declared size"));
      crc_ = static_cast<std::uint32_t>(
          crc32(crc_, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n)));
      // At the end of the stream the size and CRC checks run, and a failure replaces the last
      // bytes with an error. Compressed bytes after the end marker are not read.
      if (rc == Z_STREAM_END) {
        VT_TRY(finish());
        return n;
      }
      if (rc == Z_OK) {
        // Z_OK with no output means zlib needs more input; the loop refills and tries again.
        if (n > 0) return n;
        continue;
      }
      // Z_BUF_ERROR with nothing left to feed means the deflate stream stopped before its end
      // marker.
      if (rc == Z_BUF_ERROR) {
        if (n > 0) return n;
        if (zs_.avail_in == 0 && compressedLeft_ == 0) {
          return util::Fail(entryError("unexpected end of compressed data"));
        }
        continue;
      }
      std::string detail = zs_.msg != nullptr ? zs_.msg : zError(rc);
      return util::Fail(entryError("invalid compressed data: " + detail));
    }
  }

  platform::InputFile& file_;
  ZipEntry entry_;
  std::uint64_t pos_;
  std::uint64_t compressedLeft_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool done_ = false;
  bool inflating_ = false;
  z_stream zs_{};
  std::vector<char> input_;
};

// Applies the zip64 extended-information extra field: 64-bit values follow in a fixed order,
// present only for the 32-bit fields that are saturated.
util::Status applyExtra(std::string_view extra, ZipEntry& entry, bool usizeSat, bool csizeSat,
                        bool offsetSat) {
  // Walks the id/length records of the extra field. Only the first zip64 record is used, and the
  // function returns right after it.
  while (extra.size() >= 4) {
    std::uint16_t id = u16(extra.data());
    std::uint16_t len = u16(extra.data() + 2);
    if (len > extra.size() - 4) break;  // a malformed trailing field: ignore the rest
    std::string_view data = extra.substr(4, len);
    extra.remove_prefix(4 + len);
    if (id != kZip64ExtraId) continue;
    // Each saturated field takes the next 8 bytes, in the order size, compressed size, offset. A
    // record too short for the fields it must supply is an error.
    auto take = [&](std::uint64_t& field) -> util::Status {
      if (data.size() < 8)
        return util::Fail("zip: " + util::EscapeNonPrintable(entry.name) +
                          ": invalid zip64 extra field");
      field = u64(data.data());
      data.remove_prefix(8);
      return {};
    };
    if (usizeSat) VT_TRY(take(entry.size));
    if (csizeSat) VT_TRY(take(entry.compressedSize));
    if (offsetSat) VT_TRY(take(entry.localHeaderOffset));
    return {};
  }
  return {};
}

void classify(ZipEntry& entry, std::uint16_t madeBy, std::uint32_t externalAttrs) {
  constexpr std::uint32_t kDosDirectory = 0x10;
  constexpr std::uint32_t kTypeMask = 0170000, kSymlink = 0120000, kDirectory = 0040000;
  // The high byte of madeBy is the host system. Only for the Unix hosts are the high 16 bits of
  // the external attributes read as a file mode.
  const int host = madeBy >> 8;
  const bool unixHost = host == 3 || host == 19;  // Unix, OS X
  entry.directory =
      entry.name.ends_with('/') || entry.name.ends_with('\\') || (externalAttrs & kDosDirectory);
  if (unixHost) {
    std::uint32_t type = (externalAttrs >> 16) & kTypeMask;
    // Other types keep their data as content: Info-ZIP gives an entry read from a pipe the
    // pipe's FIFO mode.
    if (type == kDirectory) entry.directory = true;
    if (type == kSymlink) entry.symlink = true;
  }
}

}  // namespace

// The real start of the directory comes from its end position and declared size, and cdStart -
// cdOffset is the count of bytes in front of the archive. Example: cdEnd 1100, cdSize 100 and
// cdOffset 900 give cdStart 1000 and a shift of 100.
util::Result<ZipReader> ZipReader::Open(platform::InputFile& file) {
  VT_TRY_ASSIGN(std::uint64_t fileSize, file.Size());
  VT_TRY_ASSIGN(EndRecord end, findEndRecord(file, fileSize));
  if (end.cdSize > end.cdEnd) return util::Fail(formatError("central directory size out of range"));
  std::uint64_t cdStart = end.cdEnd - end.cdSize;
  if (end.cdOffset > cdStart)
    return util::Fail(formatError("central directory offset out of range"));
  return ZipReader(file, fileSize, cdStart, end.cdEnd, cdStart - end.cdOffset);
}

util::Result<std::optional<ZipEntry>> ZipReader::Next() {
  // next_ advances over whole records (header, name, extra, comment), and reaching cdEnd_ is the
  // end of the entries.
  if (next_ >= cdEnd_) return std::nullopt;
  std::array<char, kCentralHeaderSize> h{};
  if (cdEnd_ - next_ < h.size()) return util::Fail(formatError("central directory truncated"));
  VT_TRY(readExactAt(*file_, h, next_, "central directory truncated"));
  if (u32(h.data()) != kCentralHeaderSig)
    return util::Fail(formatError("bad central directory header"));
  std::size_t nameLen = u16(&h[28]), extraLen = u16(&h[30]), commentLen = u16(&h[32]);
  std::uint64_t recordEnd = next_ + h.size() + nameLen + extraLen + commentLen;
  if (recordEnd > cdEnd_) return util::Fail(formatError("central directory truncated"));

  // Only the name and extra field are read; the comment is stepped over through recordEnd.
  std::string nameAndExtra(nameLen + extraLen, '\0');
  VT_TRY(readExactAt(*file_, nameAndExtra, next_ + h.size(), "central directory truncated"));
  ZipEntry entry;
  entry.name = nameAndExtra.substr(0, nameLen);
  entry.flags = u16(&h[8]);
  entry.method = u16(&h[10]);
  entry.crc32 = u32(&h[16]);
  entry.compressedSize = u32(&h[20]);
  entry.size = u32(&h[24]);
  entry.localHeaderOffset = u32(&h[42]);
  // The flags passed in select which fields are saturated at 0xffffffff, and only those are
  // replaced from the zip64 extra field.
  VT_TRY(applyExtra(std::string_view(nameAndExtra).substr(nameLen), entry, entry.size == 0xffffffff,
                    entry.compressedSize == 0xffffffff, entry.localHeaderOffset == 0xffffffff));
  classify(entry, u16(&h[4]), u32(&h[38]));
  next_ = recordEnd;
  return entry;
}

util::Result<std::unique_ptr<ByteSource>> ZipReader::OpenEntry(const ZipEntry& entry) {
  auto fail = [&](std::string_view what) {
    return util::Fail("zip: " + util::EscapeNonPrintable(entry.name) + ": " + std::string(what));
  };
  if (entry.flags & kFlagEncrypted) return fail("encrypted entries are not supported");
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return fail("unsupported compression method " + std::to_string(entry.method));
  }
  // A stored entry is not compressed, so its two sizes must agree.
  if (entry.method == kMethodStored && entry.compressedSize != entry.size) {
    return fail("stored entry declares " + std::to_string(entry.size) + " bytes but holds " +
                std::to_string(entry.compressedSize));
  }
  // The shift from Open turns the recorded offset into a real file position.
  std::uint64_t local = entry.localHeaderOffset + shift_;
  std::array<char, kLocalHeaderSize> h{};
  // Comparing by subtraction keeps local plus the header size from overflowing.
  if (local > fileSize_ || fileSize_ - local < h.size()) return fail("local header out of range");
  VT_TRY(readExactAt(*file_, h, local, "local header truncated"));
  if (u32(h.data()) != kLocalHeaderSig) return fail("bad local header");
  // The data start comes from the local header's own name and extra lengths, at offsets 26 and 28,
  // not from the central directory's.
  std::uint64_t dataStart = local + h.size() + u16(&h[26]) + u16(&h[28]);
  if (dataStart > fileSize_ || fileSize_ - dataStart < entry.compressedSize) {
    return fail("data extends past the end of the archive");
  }
  auto content = std::make_unique<EntryContent>(*file_, entry, dataStart);
  // Init starts zlib for deflated entries. The source is returned only once that has worked.
  VT_TRY(content->Init());
  return std::unique_ptr<ByteSource>(std::move(content));
}

}  // namespace archive
