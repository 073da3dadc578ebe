// Secure random bytes from the system's preferred generator (BCrypt).
#include <climits>
#include <cstdio>

#include "platform/random.h"
#include "platform/win32/bcrypt_api.h"

namespace platform {

// Either fills all `size` bytes or fails; on failure the bytes written by earlier calls stay in
// `buf`.
util::Status FillRandom(void* buf, size_t size) {
  VT_TRY_ASSIGN(const win32::BcryptApi* bcrypt, win32::LoadBcrypt());
  auto* out = static_cast<unsigned char*>(buf);
  while (size > 0) {
    // The count is a ULONG, so a larger request goes in several calls: with a 32-bit ULONG, 5 GiB
    // takes one call of ULONG_MAX bytes, then one for the rest.
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    const NTSTATUS status = bcrypt->GenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom: status 0x%08lx",
                    static_cast<unsigned long>(status));
      return util::Fail(text);
    }
    out += chunk;
    size -= chunk;
  }
  return {};
}

}  // namespace platform
