#include <sys/random.h>

#include <cerrno>

#include "platform/posix/os_error.h"
#include "platform/random.h"

namespace platform {

util::Status FillRandom(void* buf, size_t size) {
  auto* out = static_cast<unsigned char*>(buf);
  while (size > 0) {
    // getrandom returns at most 32 MiB per call and may be interrupted by a signal.
    ssize_t n = getrandom(out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail("getrandom: " + posix::ErrorText(errno));
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace platform
