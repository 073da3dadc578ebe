#include "archive/extract.h"

#include <cstdint>

#include "archive/gzip_source.h"
#include "archive/write_stream.h"
#include "platform/file_stream.h"
#include "util/quote.h"

namespace archive {

util::Error EntryNotFound(const std::string& entryName) {
  // The entry name holds the module's name, which may come from the registry.
  return util::Error("vantrel: " + util::EscapeNonPrintable(entryName) + " not found in archive");
}

namespace {

// An empty last element (a stored name ending in a separator) never matches anything.
bool nameMatches(std::string_view storedPath, std::string_view wanted) {
  return !wanted.empty() && LastPathElement(storedPath) == wanted;
}

}  // namespace

std::string_view LastPathElement(std::string_view storedPath) {
  std::size_t sep = storedPath.find_last_of("/\\");
  return sep == std::string_view::npos ? storedPath : storedPath.substr(sep + 1);
}

util::Result<bool> FindTarEntry(TarReader& reader, std::string_view name) {
  for (;;) {
    VT_TRY_ASSIGN(std::optional<TarEntry> entry, reader.Next());
    if (!entry) return false;
    if (entry->regular && nameMatches(entry->path, name)) return true;
  }
}

util::Result<std::optional<ZipEntry>> FindZipEntry(ZipReader& reader, std::string_view name) {
  for (;;) {
    VT_TRY_ASSIGN(std::optional<ZipEntry> entry, reader.Next());
    if (!entry) return std::nullopt;
    if (entry->regular() && nameMatches(entry->name, name)) return entry;
  }
}

util::Status ExtractBinary(const std::string& archivePath, const std::string& entryName,
                           const std::string& outPath) {
  if (archivePath.ends_with(".zip")) return ExtractFromZip(archivePath, entryName, outPath);
  return ExtractFromTarGz(archivePath, entryName, outPath);
}

util::Status ExtractFromTarGz(const std::string& archivePath, const std::string& entryName,
                              const std::string& outPath) {
  VT_TRY_ASSIGN(platform::InputFile file, platform::InputFile::Open(archivePath));
  FileSource compressed(file);
  VT_TRY_ASSIGN(std::unique_ptr<GzipSource> tarStream, GzipSource::Open(compressed));
  TarReader reader(*tarStream);
  VT_TRY_ASSIGN(bool found, FindTarEntry(reader, entryName));
  if (!found) return util::Fail(EntryNotFound(entryName));
  VT_TRY(WriteStream(reader.Content(), outPath));
  // The gzip checksum and length come at the end of the stream: read on to them, so that a
  // damaged archive is refused instead of its damaged bytes being installed. The remaining
  // entries are only decompressed, never looked at.
  VT_TRY(Discard(*tarStream, UINT64_MAX));
  return {};
}

util::Status ExtractFromZip(const std::string& archivePath, const std::string& entryName,
                            const std::string& outPath) {
  VT_TRY_ASSIGN(platform::InputFile file, platform::InputFile::Open(archivePath));
  VT_TRY_ASSIGN(ZipReader reader, ZipReader::Open(file));
  VT_TRY_ASSIGN(std::optional<ZipEntry> entry, FindZipEntry(reader, entryName));
  if (!entry) return util::Fail(EntryNotFound(entryName));
  VT_TRY_ASSIGN(std::unique_ptr<ByteSource> content, reader.OpenEntry(*entry));
  return WriteStream(*content, outPath);
}

}  // namespace archive
