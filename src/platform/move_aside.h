// Moving a file that may be in use out of the way of its replacement, for the self-update's
// swap of the running executable.
#pragma once

#include <string>

#include "util/error.h"

namespace platform {

// Makes `aside` name the file at `path`, so that a new file can then be renamed onto `path`
// and the old one stays reachable under `aside`. Where a rename can replace a file that is in
// use (POSIX), `path` keeps naming the file as well (a second hard link), so the path never
// stands empty before the new file is renamed onto it: a crash in between leaves the old
// program in place. Where that is impossible (Windows renames a running executable but does
// not replace it), or the file system has no hard links, `path` is renamed to `aside`.
// `aside` should not exist; if it does, the error is the rename's.
util::Status MoveAside(const std::string& path, const std::string& aside);

}  // namespace platform
