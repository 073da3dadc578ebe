// Reads a zip archive through its central directory: finds the end records (archive comment,
// zip64 records, data before the archive such as a self-extractor stub), walks the entries in
// directory order and opens one entry's content as a stream. Stored and deflated entries are
// supported; the content is checked against the declared size and CRC-32.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/byte_source.h"
#include "platform/file_stream.h"

namespace archive {

struct ZipEntry {
  std::string name;  // as stored, bytes unchanged
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localHeaderOffset = 0;  // as recorded, before correcting for leading data
  bool directory = false;  // trailing "/" or "\", MS-DOS directory attribute, or Unix directory
  bool symlink = false;    // a Unix symbolic link: its content is the link's target
  bool regular() const { return !directory && !symlink; }
};

class ZipReader {
 public:
  // Locates and checks the central directory of `file`, which must outlive the reader.
  static util::Result<ZipReader> Open(platform::InputFile& file);

  // The next central-directory entry; nothing after the last one.
  util::Result<std::optional<ZipEntry>> Next();

  // The entry's uncompressed content. Fails for encrypted entries and for methods other than
  // stored and deflate. Reading fails when the content exceeds or falls short of the declared
  // size or its CRC-32 differs.
  util::Result<std::unique_ptr<ByteSource>> OpenEntry(const ZipEntry& entry);

 private:
  ZipReader(platform::InputFile& file, std::uint64_t fileSize, std::uint64_t cdStart,
            std::uint64_t cdEnd, std::uint64_t shift)
      : file_(&file), fileSize_(fileSize), next_(cdStart), cdEnd_(cdEnd), shift_(shift) {}

  platform::InputFile* file_;
  std::uint64_t fileSize_;
  std::uint64_t next_;   // file position of the next central-directory header
  std::uint64_t cdEnd_;  // file position just past the central directory
  std::uint64_t shift_;  // bytes before the archive proper that recorded offsets leave out
};

}  // namespace archive
