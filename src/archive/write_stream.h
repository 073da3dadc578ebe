// Writing an archive entry's bytes to a file that is not runnable yet.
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

}  // namespace archive
