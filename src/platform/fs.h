// File-system operations for replacing state files safely: whole-file reads, directory
// trees, exclusively created temporary files, renames over existing files and flushes to
// disk. Every error carries the platform's text in the form "op path: reason", for example
// "open /x/y: permission denied".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_stream.h"
#include "util/error.h"

namespace platform {

// The cause inside every error about a path that does not exist; recognise with util::Is.
const util::Error& ErrNotExist();

// The largest state file the program reads (auth.json, installed.json, registry-cache.json).
// Each is built from answers of at most 1 MiB, which JSON escaping can grow a few times over; a
// longer file is damaged or hostile, and reading it whole could exhaust memory.
inline constexpr size_t kMaxStateFile = size_t{8} << 20;

// The whole content of the file at `path`, which may hold at most `limit` bytes. A longer or
// endless file (a device such as /dev/zero) is an error naming the path, "read <path>: file
// too large (over <limit> bytes)", after at most `limit` + 1 bytes were read.
util::Result<std::string> ReadFile(const std::string& path, size_t limit);
// That error: "read <path>: file too large (over <limit> bytes)".
util::Error FileTooLargeError(std::string_view path, size_t limit);

// Creates `path` and every missing parent with `mode` (before the umask). Directories that
// already exist are left as they are; an existing non-directory is an error.
util::Status MkdirAll(const std::string& path, uint32_t mode);

// Replaces `to` with `from` in one step (an existing `to` is overwritten).
util::Status Rename(const std::string& from, const std::string& to);

// Removes one file (or empty directory).
util::Status Remove(const std::string& path);

// Flushes a directory's entries to disk, so that a rename inside it survives a crash. A
// no-op where the platform has no such operation.
util::Status SyncDir(const std::string& path);

// Creates a new file in `dir` named `prefix` + a random string + `suffix`, exclusively (an
// existing file is never opened), with owner-only permissions; retries with another random
// string when the name is taken. The file is open for writing.
util::Result<OutputFile> CreateTemp(const std::string& dir, std::string_view prefix,
                                    std::string_view suffix);

// Replaces the file at `path` with `data` in one step: a temporary file (CreateTemp beside
// it, named `tmpPrefix` + random + `tmpSuffix`; "." + base name + "." and ".tmp" when
// `tmpPrefix` is empty) is given `perm`, written, flushed to disk and closed, then renamed over
// `path`, and the directory is flushed. The directory and its missing parents are created
// with mode 0700. On any failure the old file is untouched, no temporary file is left, and
// the platform's error is returned unchanged.
util::Status WriteFileAtomic(const std::string& path, std::string_view data, uint32_t perm,
                             std::string_view tmpPrefix = {}, std::string_view tmpSuffix = ".tmp");

}  // namespace platform
