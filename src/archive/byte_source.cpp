/*
 * Two loops over ByteSource::Read: ReadUpTo keeps reading until the span is full or a read returns
 * 0, and Discard drops bytes through a 16 KiB stack buffer.
 */
#include "archive/byte_source.h"

#include <algorithm>
#include <array>

namespace archive {

util::Result<std::size_t> ReadUpTo(ByteSource& src, std::span<char> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    VT_TRY_ASSIGN(std::size_t n, src.Read(buf.subspan(done)));
    if (n == 0) break;
    done += n;
  }
  return done;
}

util::Result<bool> Discard(ByteSource& src, std::uint64_t count) {
  std::array<char, 16384> scratch;
  while (count > 0) {
    // Each read asks for at most 16384 bytes, so the narrowing cast never truncates.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
    VT_TRY_ASSIGN(std::size_t n, src.Read(std::span<char>(scratch.data(), want)));
    if (n == 0) return false;
    count -= n;
  }
  return true;
}

}  // namespace archive
