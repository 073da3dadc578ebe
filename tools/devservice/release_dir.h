// The release directory that the development service publishes, read once at start:
//
//   DIR/modules/<module>/<version>.zip        a module release (the archive holds
//   DIR/modules/<module>/<version>.tar.gz     vantrel-<module>.exe)
//   DIR/modules/<module>/<version>.requires-core   optional: the lowest core version it needs
//   DIR/core/<version>.tar.gz (or .zip)       a release of vantrel itself (holds vantrel.exe)
//
// Module names are lower-case letters, digits, "-" and "_"; versions begin with a digit. The
// newest version (by the update command's comparison) is a module's latest.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/error.h"

namespace devservice {

struct ReleaseFile {
  std::string version;
  std::string archive;  // the file's bytes
  bool zip = false;
  std::string requiresCore;  // empty: no requirement
};

struct ReleaseSet {
  std::map<std::string, std::vector<ReleaseFile>> modules;  // each sorted oldest first
  std::vector<ReleaseFile> core;                            // sorted oldest first
  std::vector<std::string> skipped;                         // files not in the layout
};

util::Result<ReleaseSet> ReadReleaseDir(const std::string& dir);

}  // namespace devservice
