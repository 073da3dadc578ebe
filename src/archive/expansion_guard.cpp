/*
 * Counts the bytes passing through and fails the read once output outgrows both bounds.
 */
#include "archive/expansion_guard.h"

namespace archive {

const util::Error& ErrExpansionLimit() {
  static const util::Error err = util::Error::Sentinel(
      "vantrel: archive entry expands too far to extract before it is verified");
  return err;
}

util::Result<std::size_t> ExpansionGuard::Read(std::span<char> buf) {
  VT_TRY_ASSIGN(std::size_t n, in_.Read(buf));
  produced_ += n;
  // Example: with 4 MiB compressed taken, the read fails once output reaches 128 MiB plus 32
  // bytes; dividing avoids overflowing a product.
  if (produced_ > kExpansionAllowance && produced_ / kMaxExpansionRatio > compressed_()) {
    return util::Fail(ErrExpansionLimit());
  }
  return n;
}

}  // namespace archive
