// The pieces of the tar format that the reader decodes: header fields, numbers and pax records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace archive::tar {

inline constexpr std::size_t kBlockSize = 512;

// Header field positions (offset, length).
struct Field {
  std::size_t offset, length;
};
inline constexpr Field kName{0, 100};
inline constexpr Field kSize{124, 12};
inline constexpr Field kChecksum{148, 8};
inline constexpr std::size_t kTypeFlag = 156;
inline constexpr Field kMagic{257, 6};
inline constexpr Field kPrefix{345, 155};
// Old GNU sparse headers: the "more sparse blocks follow" flag in the header and in each
// extension block.
inline constexpr std::size_t kGnuIsExtended = 482;
inline constexpr std::size_t kGnuExtensionIsExtended = 504;

using Block = std::span<const char, kBlockSize>;

// The field's text up to its first NUL.
std::string_view FieldText(Block block, Field field);

// A numeric field: octal text (leading blanks, ending at NUL or blank), or base-256 when the
// first byte has its high bit set. Negative or overflowing values are errors.
std::optional<std::uint64_t> ParseNumber(Block block, Field field);

bool IsZeroBlock(Block block);

// The stored checksum matches the unsigned or the (historic) signed sum of the header bytes.
bool ChecksumMatches(Block block);

// The stored path: prefix "/" name for POSIX ustar headers, name alone otherwise.
std::string HeaderPath(Block block);

// One piece of a sparse file's data: `length` bytes that belong at `offset`.
struct SparseChunk {
  std::uint64_t offset = 0, length = 0;
};

// The keys of a pax extended header that the reader acts on.
struct PaxRecords {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
  // GNU sparse files.
  bool sparse = false;  // any GNU.sparse.* key that describes a sparse file was present
  std::string sparseMajor, sparseMinor;
  std::optional<std::string> sparseName;
  std::optional<std::uint64_t> sparseRealSize;  // GNU.sparse.realsize (1.0) or .size (0.x)
  std::vector<SparseChunk> sparseMap;           // from GNU.sparse.map or .offset/.numbytes
};

// Parses the "LEN key=value\n" records of a pax extended header.
util::Result<PaxRecords> ParsePax(std::string_view data);

// Reads a decimal number made only of digits.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);

}  // namespace archive::tar
