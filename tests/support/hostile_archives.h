// Archives that decompress to far more than their size, built in memory in well under a
// second: a gzip stream is a series of members, and one member holding 1 MiB of zeros is
// repeated as often as needed, so no tool has to compress gigabytes; a deflate stream is cut
// into independent blocks by full flushes, and one such block of 1 MiB of zeros is repeated
// the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct BombEntry {
  std::string path;
  std::string content;   // the entry's bytes, or:
  uint64_t zeroMiB = 0;  // when non-zero, the entry is this many MiB of zeros
};

// A gzip-compressed tar archive of the entries, in order.
std::string MakeTarGzBomb(const std::vector<BombEntry>& entries);
// A zip archive of the entries, in order: zero entries deflated (one deflate block of 1 MiB
// of zeros, repeated), others stored. Entries stay below 4 GiB (no zip64).
std::string MakeZipBomb(const std::vector<BombEntry>& entries);

}  // namespace testsupport
