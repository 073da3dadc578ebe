// Incremental SHA-256 with lower-case hexadecimal output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Feed data with Update() any number of times, then call Final() once. Move-only.
// The digest engine is the platform's (libcrypto on POSIX, BCrypt on Windows); a failure to
// set it up is kept and reported by Final(), so Update() needs no error check.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::string_view data) { Update(data.data(), data.size()); }

  // The digest of everything fed so far. Calling Update() or Final() afterwards is an error.
  util::Result<Sha256Digest> Final();
  // Final() as 64 lower-case hexadecimal characters.
  util::Result<std::string> FinalHex();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The digest of `data` as 64 lower-case hexadecimal characters.
util::Result<std::string> Sha256Hex(std::string_view data);

// Lower-case hexadecimal text of a digest.
std::string HexLower(const Sha256Digest& digest);

}  // namespace platform
