// Where the program's local state lives, and the one way state files are replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace config {

// The configuration directory: $XDG_CONFIG_HOME/vantrel when that variable holds an absolute
// path (a relative value is ignored), otherwise <home>/.config/vantrel on every platform
// (platform::VantrelConfigDir). Fails only when there is no home directory.
util::Result<std::string> Dir();
// The managed bin directory, into which modules are installed.
util::Result<std::string> BinDir();
// The installed-modules record, installed.json.
util::Result<std::string> InstalledPath();
// The registry cache, registry-cache.json.
util::Result<std::string> RegistryCachePath();
// The record of which registry the cache came from, registry-cache.source.
util::Result<std::string> RegistryCacheSourcePath();

// A module name becomes the file name "vantrel-<module>.exe" in the places modules are looked
// for, so it must be a name and never a path, on every platform: empty names, names holding
// "/" or "\", "..", names with a drive prefix ("C:"), the reserved Windows device names (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$; any letter case, also with an extension or
// trailing blanks), and names holding a control character (NUL included) or bytes that are
// not UTF-8 are refused with "vantrel: invalid module name %q". Install, uninstall and
// dispatch all use this one check.
util::Status CheckModuleName(std::string_view module);

}  // namespace config
