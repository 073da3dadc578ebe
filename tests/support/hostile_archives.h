// Archives that decompress to far more than their size, built in memory in well under a
// second: a gzip stream is a series of members, and one member holding 1 MiB of zeros is
// repeated as often as needed, so no tool has to compress gigabytes. Standard readers (gzip,
// GNU tar) accept the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct BombEntry {
  std::string path;
  std::string content;        // the entry's bytes, or:
  uint64_t zeroMiB = 0;       // when non-zero, the entry is this many MiB of zeros
};

// A gzip-compressed tar archive of the entries, in order.
std::string MakeTarGzBomb(const std::vector<BombEntry>& entries);

}  // namespace testsupport
