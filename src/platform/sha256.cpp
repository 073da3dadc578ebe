// The platform-independent parts of SHA-256: hexadecimal text and one-shot hashing.
#include "platform/sha256.h"

namespace platform {

// Final()'s error passes through unchanged; only a computed 32-byte digest is turned into text.
util::Result<std::string> Sha256::FinalHex() {
  VT_TRY_ASSIGN(Sha256Digest digest, Final());
  return HexLower(digest);
}

util::Result<std::string> Sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.Update(data);
  return hash.FinalHex();
}

std::string HexLower(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (std::uint8_t b : digest) {
    // Each byte becomes two characters, high nibble first: 0x3a gives "3a", so 32 bytes give 64
    // characters.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace platform
