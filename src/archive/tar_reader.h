// Reads a tar stream entry by entry: ustar, GNU (long names, old sparse entries) and pax
// (extended and global headers, sparse formats 0.0, 0.1 and 1.0) archives, with octal or
// base-256 numbers. Nothing is held in memory beyond one header, a long name or a pax header
// (each at most kMaxExtensionSize), and a sparse map.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/byte_source.h"

namespace archive {

struct TarEntry {
  std::string path;        // the stored path after long-name and pax records were applied
  char type = 0;           // the header's type flag
  std::uint64_t size = 0;  // content size (the expanded size for a sparse file)
  bool regular = false;    // type '0', or NUL when the path does not end in "/"
};

class TarReader {
 public:
  static constexpr std::uint64_t kMaxExtensionSize = 1 << 20;

  explicit TarReader(ByteSource& in);
  ~TarReader();

  // Skips what is left of the current entry and reads the next header. Nothing at the end of
  // the archive: the first zero block, or the end of the stream at a header boundary.
  util::Result<std::optional<TarEntry>> Next();

  // The content of the entry Next() gave last; only meaningful for regular entries. It ends
  // with an error when the archive ends before the entry's data does.
  ByteSource& Content();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace archive
