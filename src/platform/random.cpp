/*
 * Returns `size` bytes filled by FillRandom, or FillRandom's error.
 */
#include "platform/random.h"

namespace platform {

util::Result<std::string> RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  VT_TRY(FillRandom(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace platform
