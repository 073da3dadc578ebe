// A pull stream of bytes, the common currency of the archive readers: a file, a gzip
// decompressor on a file, or one archive entry's content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file_stream.h"
#include "util/error.h"

namespace archive {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buf.size() (> 0) bytes; 0 means the end of the stream.
  virtual util::Result<std::size_t> Read(std::span<char> buf) = 0;
};

// Reads a file from its current position.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::InputFile& file) : file_(file) {}
  util::Result<std::size_t> Read(std::span<char> buf) override { return file_.Read(buf); }

 private:
  platform::InputFile& file_;
};

// Fills `buf` completely unless the stream ends first; gives the number of bytes read.
util::Result<std::size_t> ReadUpTo(ByteSource& src, std::span<char> buf);

// Reads and drops `count` bytes; false when the stream ended before that.
util::Result<bool> Discard(ByteSource& src, std::uint64_t count);

}  // namespace archive
