// The record of installed modules, installed.json in the configuration directory.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "util/error.h"
#include "util/time.h"

namespace installer {

struct InstalledModule {
  std::string Version;   // as chosen by manifest::Resolve, without a leading "v"
  std::string Manifest;  // the manifest URL it was installed from; left out of the file when empty
  std::string Repo;      // kept for entries nobody rewrites; left out of the file when empty
  util::Time InstalledAt;
};

struct Installed {
  // Keyed by module name; std::map keeps the byte-wise order the file is written in.
  std::map<std::string, InstalledModule> Modules;
};

// The record on disk. A missing file, or one whose "modules" is absent or null, gives an empty
// record. Read and parse errors are returned unchanged.
util::Result<Installed> LoadInstalled();

// Replaces installed.json whole (platform::WriteFileAtomic, mode 0644), indented by two blanks,
// module names sorted, keys in the order version, manifest, repo, installed_at, times in UTC.
util::Status saveInstalled(const Installed& record);

// Reads the record, lets `change` edit it and writes it back when `change` returns true, all
// while holding the record's lock (.installed.json.lock beside it), so that runs changing
// different entries at once lose none of them. The lock is held for moments only, so it is
// waited for without limit. Without a configuration directory nothing is recorded yet: it
// is created only when `change` has something to write.
util::Status changeInstalled(const std::function<bool(Installed&)>& change);

// The file's exact bytes for `record` (what saveInstalled writes).
util::Result<std::string> encodeInstalled(const Installed& record);

}  // namespace installer
