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
  std::memcpy(&h[257], "ustar\0" "00", 8);
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  std::snprintf(&h[148], 8, "%06o", sum);
  h[155] = ' ';
  return h;
}

std::string Padding(uint64_t size) {
  return std::string((kBlock - size % kBlock) % kBlock, '\0');
}

}  // namespace

std::string MakeTarGzBomb(const std::vector<BombEntry>& entries) {
  const std::string zeroMember = GzipMember(std::string(kMiB, '\0'));
  std::string out;
  std::string pending;  // tar bytes not yet compressed
  for (const BombEntry& e : entries) {
    if (e.zeroMiB == 0) {
      pending += TarHeader(e.path, e.content.size()) + e.content + Padding(e.content.size());
      continue;
    }
    pending += TarHeader(e.path, e.zeroMiB * kMiB);
    out += GzipMember(pending);
    pending.clear();
    for (uint64_t i = 0; i < e.zeroMiB; ++i) out += zeroMember;  // 1 MiB is a whole number of blocks
  }
  pending += std::string(2 * kBlock, '\0');  // the end-of-archive marker
  return out + GzipMember(pending);
}

}  // namespace testsupport
