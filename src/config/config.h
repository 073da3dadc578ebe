// Where the program's local state lives, and the one way state files are replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace config {

// The configuration directory: $XDG_CONFIG_HOME/vantrel when that variable is non-empty
// (taken as given, so a relative value gives a relative path), otherwise
// <home>/.config/vantrel on every platform. Fails only when there is no home directory.
util::Result<std::string> Dir();
// The managed bin directory, into which modules are installed.
util::Result<std::string> BinDir();
// The installed-modules record, installed.json.
util::Result<std::string> InstalledPath();
// The registry cache, registry-cache.json.
util::Result<std::string> RegistryCachePath();
// The record of which registry the cache came from, registry-cache.source.
util::Result<std::string> RegistryCacheSourcePath();

// Replaces the file at `path` with `data` in one step: a temporary file
// "." + base + ".<random>.tmp" is created exclusively beside it, given `perm`, written,
// flushed to disk and closed, then renamed over `path`, and the directory is flushed. The
// directory and its missing parents are created with mode 0700. On any failure the old file
// is untouched, no temporary file is left, and the platform's error is returned unchanged.
util::Status WriteFileAtomic(const std::string& path, std::string_view data, uint32_t perm);

}  // namespace config
