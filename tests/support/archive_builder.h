// Archives for the tests, made by the real tools (tar with gzip, Info-ZIP zip) from files
// written to a scratch directory.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ArchiveEntry {
  std::string path;     // stored path, e.g. "dist/vantrel-plovo.exe"
  std::string content;  // the file's bytes
  int mode = 0755;
};

// A gzip-compressed tar archive of the entries (GNU tar, `tar -czf`). Throws on failure.
std::string MakeTarGz(const std::vector<ArchiveEntry>& entries);
// A zip archive of the entries (`zip -q`, deflated). Throws on failure.
std::string MakeZip(const std::vector<ArchiveEntry>& entries);

}  // namespace testsupport
