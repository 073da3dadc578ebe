/*
 * Turns one archive lookup into a Lookup value, either found with its size and SHA-256, not found,
 * or an error with its message. LookUp goes through the archive readers directly and picks zip,
 * plain tar or gzip-wrapped tar by the file's ending. Extract runs ExtractBinary into a scratch
 * file and then hashes that file. Both paths end in hashContent, so tests can compare their
 * results field by field.
 */
#include "archive_lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "archive/extract.h"
#include "archive/gzip_source.h"
#include "platform/sha256.h"
#include "support/temp_dir.h"

namespace archive_test {
namespace {

// Every failure along the way becomes kError carrying only the error's message.
Lookup failed(const util::Error& err) { return Lookup{Lookup::kError, 0, "", err.message()}; }

Lookup hashContent(archive::ByteSource& content) {
  platform::Sha256 hash;
  std::vector<char> buf(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    // The source is read in 64 KiB chunks until a read returns 0. Any read error ends the hash
    // with that error.
    auto n = content.Read(buf);
    if (!n) return failed(n.error());
    if (*n == 0) break;
    hash.Update(buf.data(), *n);
    total += *n;
  }
  auto hex = hash.FinalHex();
  if (!hex) return failed(hex.error());
  return Lookup{Lookup::kFound, total, *hex, ""};
}

Lookup lookUpTar(archive::ByteSource& stream, std::string_view name) {
  archive::TarReader reader(stream);
  auto found = archive::FindTarEntry(reader, name);
  if (!found) return failed(found.error());
  // A clean search that does not find the name gives kNotFound, which is distinct from a reader
  // error.
  if (!*found) return Lookup{Lookup::kNotFound, 0, "", ""};
  // The tar reader is positioned at the found entry, so Content() streams just that entry's bytes.
  return hashContent(reader.Content());
}

}  // namespace

Lookup LookUp(const std::string& archivePath, std::string_view name) {
  auto file = platform::InputFile::Open(archivePath);
  if (!file) return failed(file.error());
  if (archivePath.ends_with(".zip") || archivePath.ends_with(".zipx")) {
    auto reader = archive::ZipReader::Open(*file);
    if (!reader) return failed(reader.error());
    auto entry = archive::FindZipEntry(*reader, name);
    if (!entry) return failed(entry.error());
    if (!*entry) return Lookup{Lookup::kNotFound, 0, "", ""};
    auto content = reader->OpenEntry(**entry);
    if (!content) return failed(content.error());
    return hashContent(**content);
  }
  archive::FileSource raw(*file);
  // Any name that is neither zip nor ".tar" is opened as gzip, so a ".tar.gz" whose data is really
  // a zip fails at the gzip header.
  if (archivePath.ends_with(".tar")) return lookUpTar(raw, name);
  auto gz = archive::GzipSource::Open(raw);
  if (!gz) return failed(gz.error());
  return lookUpTar(**gz, name);
}

Lookup Extract(const std::string& archivePath, std::string_view name) {
  // The scratch directory and the extracted file are removed when the function returns.
  testsupport::TempDir scratch;
  const std::string out = scratch.file("extracted");
  std::string wanted(name);
  util::Status extracted = archive::ExtractBinary(archivePath, wanted, out);
  if (!extracted) {
    // Only this exact message is mapped to kNotFound; any other ExtractBinary failure stays an
    // error.
    if (extracted.error().message() == "vantrel: " + wanted + " not found in archive") {
      return Lookup{Lookup::kNotFound, 0, "", ""};
    }
    return failed(extracted.error());
  }
  auto file = platform::InputFile::Open(out);
  if (!file) return failed(file.error());
  archive::FileSource content(*file);
  return hashContent(content);
}

std::string Describe(const Lookup& lookup) {
  switch (lookup.kind) {
    case Lookup::kFound:
      return "found " + std::to_string(lookup.size) + " bytes, sha256 " + lookup.sha256;
    case Lookup::kNotFound:
      return "not found";
    case Lookup::kError:
      return "error: " + lookup.error;
  }
  // Reached only for a kind value outside the three enumerators.
  return "?";
}

}  // namespace archive_test
