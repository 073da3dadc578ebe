// Test helpers: look one name up in an archive file, with the archive readers or with its
// extraction step, and hash the content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace archive_test {

struct Lookup {
  enum Kind { kFound, kNotFound, kError } kind = kError;
  std::uint64_t size = 0;
  std::string sha256;
  std::string error;
};

// The kind of reader follows the file name: ".zip"/".zipx" zip, ".tar" plain tar, anything
// else gzip-compressed tar.
Lookup LookUp(const std::string& archivePath, std::string_view name);

// ExtractBinary into a scratch file: the reader chosen by the ".zip" ending, the
// "not found in archive" error, and for tar.gz the check of the whole gzip stream.
Lookup Extract(const std::string& archivePath, std::string_view name);

std::string Describe(const Lookup& lookup);

}  // namespace archive_test
