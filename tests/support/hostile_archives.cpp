/*
 * Builds archives whose declared content is far larger than their bytes on disk, for tests of
 * extraction limits. MakeZipBomb repeats one precompressed deflate block of a mebibyte of zeros
 * and writes the local headers, central directory and end record by hand. MakeTarGzBomb writes
 * ustar headers and chains gzip members: one member per mebibyte of zeros, between members that
 * hold the headers and small files. Both take the same entry list, where a nonzero zeroMiB takes
 * the place of content.
 */
#include "hostile_archives.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kMiB = size_t{1} << 20;

// One complete gzip member holding `data`.
std::string GzipMember(const std::string& data) {
  z_stream zs{};
  // Window bits 15 + 16 make zlib write a gzip header and trailer. The output buffer is sized from
  // deflateBound, so a single Z_FINISH call ends the stream.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("hostile archives: deflateInit2");
  }
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("hostile archives: deflate");
  return out;
}

// Writes width - 1 zero-padded octal digits and a NUL; e.g. width 8 and 0755 give "0000755". A
// 12-byte size field therefore holds 11 digits, which covers sizes up to 8 GiB - 1.
void PutOctal(char* field, size_t width, uint64_t value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
}

// A ustar header for a regular file of `size` bytes.
std::string TarHeader(const std::string& path, uint64_t size) {
  if (path.size() >= 100) throw std::runtime_error("hostile archives: path too long");
  std::string h(kBlock, '\0');
  std::memcpy(h.data(), path.data(), path.size());
  PutOctal(&h[100], 8, 0755);
  PutOctal(&h[108], 8, 0);
  PutOctal(&h[116], 8, 0);
  PutOctal(&h[124], 12, size);
  PutOctal(&h[136], 12, 0);
  h[156] = '0';
  std::memcpy(&h[257],
              "ustar\0"
              "00",
              8);
  // The checksum is summed with its own field as eight blanks, then stored as six octal digits, a
  // NUL and a blank.
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  std::snprintf(&h[148], 8, "%06o", sum);
  h[155] = ' ';
  return h;
}

// Adds zeros up to the next 512-byte boundary: 700 bytes get 324, and 1024 bytes get none.
std::string Padding(uint64_t size) { return std::string((kBlock - size % kBlock) % kBlock, '\0'); }

// A raw deflate block holding 1 MiB of zeros, ending on a byte boundary with a fresh history
// (a full flush), so that copies of it can follow one another.
std::string ZeroDeflateBlock() {
  z_stream zs{};
  // Negative window bits give raw deflate with no wrapper, which is how a zip entry stores its
  // data.
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("hostile archives: deflateInit2");
  }
  std::string in(kMiB, '\0');
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // Z_FULL_FLUSH, unlike Z_FINISH, leaves the stream open, ends on a byte boundary and resets the
  // history, so copies can be concatenated. The check below requires all input to be consumed.
  int rc = deflate(&zs, Z_FULL_FLUSH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_OK || zs.avail_in != 0) throw std::runtime_error("hostile archives: deflate");
  return out;
}

// Writes little-endian, as zip fields are; Put32 keeps only the low 32 bits.
void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& s, uint64_t v) {
  Put16(s, static_cast<unsigned>(v & 0xffff));
  Put16(s, static_cast<unsigned>((v >> 16) & 0xffff));
}

}  // namespace

std::string MakeZipBomb(const std::vector<BombEntry>& entries) {
  const std::string zeroBlock = ZeroDeflateBlock();
  const std::string finalBlock("\x03\x00", 2);  // an empty last block with fixed codes
  // crc32_combine folds this CRC in once per mebibyte, so an entry's CRC is found without hashing
  // its whole expanded size.
  const uLong zeroCrc =
      crc32(0, reinterpret_cast<const Bytef*>(std::string(kMiB, '\0').data()), kMiB);
  std::string out, central;
  for (const BombEntry& e : entries) {
    const bool zeros = e.zeroMiB != 0;
    uint64_t size = zeros ? e.zeroMiB * kMiB : e.content.size();
    uLong crc = 0;
    std::string data;
    if (zeros) {
      for (uint64_t i = 0; i < e.zeroMiB; ++i) {
        data += zeroBlock;
        crc = crc32_combine(crc, zeroCrc, static_cast<z_off_t>(kMiB));
      }
      // This final block ends the deflate stream after the repeated copies.
      data += finalBlock;
    } else {
      data = e.content;
      crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    }
    // Without zip64 both sizes must fit in 32 bits: 4095 MiB of zeros (4293918720 bytes) passes,
    // while 4096 MiB throws.
    if (size >= 0xffffffffu || data.size() >= 0xffffffffu)
      throw std::runtime_error("hostile archives: zip64 needed");
    const uint64_t offset = out.size();
    // The fields shared by the local header and the central directory entry are written from the
    // same values, so the two agree.
    auto common = [&](std::string& h) {
      Put16(h, 20);             // version needed
      Put16(h, 0);              // flags
      Put16(h, zeros ? 8 : 0);  // deflated or stored
      Put16(h, 0);              // time
      Put16(h, 0x21);           // date: 1980-01-01
      Put32(h, crc);
      Put32(h, data.size());
      Put32(h, size);
      Put16(h, static_cast<unsigned>(e.path.size()));
      Put16(h, 0);  // extra length
    };
    Put32(out, 0x04034b50);
    common(out);
    out += e.path + data;

    Put32(central, 0x02014b50);
    Put16(central, 0x0314);  // made by: Unix, 2.0
    common(central);
    Put16(central, 0);  // comment length
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // The external attributes carry the Unix mode in their high 16 bits: a regular file with
    // rwxr-xr-x.
    Put32(central, uint64_t{0100755} << 16);
    Put32(central, offset);
    central += e.path;
  }
  const uint64_t cdOffset = out.size();
  out += central;
  // The end record holds disk numbers 0, the entry count twice, the directory's size and offset,
  // and an empty comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(entries.size()));
  Put16(out, static_cast<unsigned>(entries.size()));
  Put32(out, central.size());
  Put32(out, cdOffset);
  Put16(out, 0);
  return out;
}

std::string MakeTarGzBomb(const std::vector<BombEntry>& entries) {
  const std::string zeroMember = GzipMember(std::string(kMiB, '\0'));
  std::string out;
  std::string pending;  // tar bytes not yet compressed
  for (const BombEntry& e : entries) {
    if (e.zeroMiB == 0) {
      pending += TarHeader(e.path, e.content.size()) + e.content + Padding(e.content.size());
      continue;
    }
    // The header goes into the member flushed before the zeros, which keeps tar order; a
    // decompressor reads consecutive gzip members as one stream.
    pending += TarHeader(e.path, e.zeroMiB * kMiB);
    out += GzipMember(pending);
    pending.clear();
    // Each zero member expands to 2048 blocks, so no padding follows the entry.
    for (uint64_t i = 0; i < e.zeroMiB; ++i)
      out += zeroMember;  // 1 MiB is a whole number of blocks
  }
  // Small files after the last zero entry go into this final member together with the marker.
  pending += std::string(2 * kBlock, '\0');  // the end-of-archive marker
  return out + GzipMember(pending);
}

}  // namespace testsupport
