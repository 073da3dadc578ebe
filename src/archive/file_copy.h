// Writing a stream to a file, and copying a file with a given mode.
#pragma once

#include <string>

#include "archive/byte_source.h"
#include "util/error.h"

namespace archive {

// Creates (or truncates) `outPath`, copies all of `source` into it, sets its mode to exactly
// 0600 (owner read-write: the bytes are not verified yet, so they must not be runnable) and
// closes it; the first error is returned, closing's included. On error the partly written
// file stays: the caller removes it.
util::Status WriteStream(ByteSource& source, const std::string& outPath);

// Copies `src` to `dst` (created or truncated) and sets `dst`'s mode to exactly `mode`.
// Returns the result of closing `dst`.
util::Status copyFile(const std::string& src, const std::string& dst, int mode);

}  // namespace archive
