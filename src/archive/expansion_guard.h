// A bound on how far an archive entry may expand before the archive's digest is known.
// Extraction that overlaps the download writes bytes nobody has verified yet; a
// decompression bomb with a wrong digest would fill the disk before being refused. The guard
// lets the entry grow to a fixed allowance plus a multiple of the compressed bytes taken so
// far (executables compress a few times over, a bomb about a thousand), and past that ends
// the read with ErrExpansionLimit, so the caller can extract from the verified archive
// instead.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/byte_source.h"
#include "util/error.h"

namespace archive {

inline constexpr std::uint64_t kExpansionAllowance = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxExpansionRatio = 32;

// The cause of a guarded read that stopped at the bound; recognise with util::Is.
const util::Error& ErrExpansionLimit();

class ExpansionGuard final : public ByteSource {
 public:
  // `in` is the entry's content; `compressed` tells how many archive bytes were taken so far.
  ExpansionGuard(ByteSource& in, std::function<std::uint64_t()> compressed)
      : in_(in), compressed_(std::move(compressed)) {}
  util::Result<std::size_t> Read(std::span<char> buf) override;

 private:
  ByteSource& in_;
  std::function<std::uint64_t()> compressed_;
  std::uint64_t produced_ = 0;
};

}  // namespace archive
