// Pulling one executable out of a downloaded archive by the last element of its stored path.
// The stored path is only used for matching; it never becomes part of an output path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive/tar_reader.h"
#include "archive/zip_reader.h"
#include "util/error.h"

namespace archive {

// The part of a stored path after its final "/" or "\" (empty for a name ending in either).
std::string_view LastPathElement(std::string_view storedPath);

// Advances `reader` to the first regular entry whose last path element is exactly `name`;
// false when the archive ends first. Directories, links and other entry types never match.
util::Result<bool> FindTarEntry(TarReader& reader, std::string_view name);

// The first entry in central-directory order whose last path element is exactly `name` and
// that is neither a directory nor a symbolic link: a link would otherwise be installed as a
// file holding the link's target.
util::Result<std::optional<ZipEntry>> FindZipEntry(ZipReader& reader, std::string_view name);

// "vantrel: <entryName> not found in archive".
util::Error EntryNotFound(const std::string& entryName);

// `archivePath` ending in ".zip" goes to ExtractFromZip, anything else to ExtractFromTarGz.
util::Status ExtractBinary(const std::string& archivePath, const std::string& entryName,
                           const std::string& outPath);

// Writes the first matching entry to `outPath` (see WriteStream). No match gives
// "vantrel: <entryName> not found in archive"; reader errors are returned unchanged. After a
// tar.gz entry is written, the rest of the gzip stream is decompressed so that its checksum is
// verified; on any error `outPath` may hold partial content.
util::Status ExtractFromTarGz(const std::string& archivePath, const std::string& entryName,
                              const std::string& outPath);
util::Status ExtractFromZip(const std::string& archivePath, const std::string& entryName,
                            const std::string& outPath);

}  // namespace archive
