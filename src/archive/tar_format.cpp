/*
 * Parses the pieces of tar header blocks and pax extended records. ParseNumber reads a numeric
 * field either as octal text or in the binary form flagged by the top bit, and ChecksumMatches
 * sums a block with its checksum field counted as spaces. ParsePax walks length-prefixed records
 * and applyRecord folds each into a PaxRecords, including the GNU sparse keys that build a list of
 * offset and length chunks. The number parsers refuse a value that would overflow 64 bits instead
 * of letting it wrap.
 */
#include "archive/tar_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace archive::tar {
namespace {

// Caps the chunks that a single map record or offset record may add.
constexpr std::size_t kMaxSparseChunks = 1 << 20;

util::Error invalidPax(std::string_view why) {
  return util::Error("tar: invalid pax header: " + std::string(why));
}

util::Status addSparseMapEntries(std::string_view list, std::vector<SparseChunk>& map) {
  // "offset,length,offset,length,..."
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  // The <= lets the text after the last comma form one more field, so an empty list or "1," ends
  // in an empty field, which ParseDecimal refuses.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    auto number = ParseDecimal(list.substr(start, comma - start));
    if (!number) return util::Fail(invalidPax("bad GNU.sparse.map"));
    numbers.push_back(*number);
    if (numbers.size() > 2 * kMaxSparseChunks) return util::Fail(invalidPax("sparse map too long"));
    start = comma + 1;
  }
  // "0,512,1024" gives three numbers and is refused here.
  if (numbers.size() % 2 != 0) return util::Fail(invalidPax("odd GNU.sparse.map"));
  for (std::size_t i = 0; i < numbers.size(); i += 2) map.push_back({numbers[i], numbers[i + 1]});
  return {};
}

// Unknown keys are ignored; every GNU.sparse. key except name marks the entry sparse, including
// ones not handled below.
util::Status applyRecord(std::string_view key, std::string_view value, PaxRecords& out) {
  if (key == "path") {
    out.path = std::string(value);
  } else if (key == "size") {
    auto n = ParseDecimal(value);
    if (!n) return util::Fail(invalidPax("bad size"));
    out.size = *n;
  } else if (key.starts_with("GNU.sparse.")) {
    std::string_view sub = key.substr(std::strlen("GNU.sparse."));
    if (sub == "name") {
      out.sparseName = std::string(value);
      return {};
    }
    out.sparse = true;
    if (sub == "major") {
      out.sparseMajor = std::string(value);
    } else if (sub == "minor") {
      out.sparseMinor = std::string(value);
    } else if (sub == "realsize" || sub == "size") {
      auto n = ParseDecimal(value);
      if (!n) return util::Fail(invalidPax("bad sparse size"));
      out.sparseRealSize = *n;
    } else if (sub == "map") {
      VT_TRY(addSparseMapEntries(value, out.sparseMap));
    } else if (sub == "offset") {
      auto n = ParseDecimal(value);
      if (!n) return util::Fail(invalidPax("bad GNU.sparse.offset"));
      // An offset record adds a chunk of length 0; the numbytes record after it fills in that
      // length.
      if (out.sparseMap.size() >= kMaxSparseChunks)
        return util::Fail(invalidPax("sparse map too long"));
      out.sparseMap.push_back({*n, 0});
    } else if (sub == "numbytes") {
      auto n = ParseDecimal(value);
      // A second numbytes overwrites the length of the same last chunk.
      if (!n || out.sparseMap.empty()) return util::Fail(invalidPax("bad GNU.sparse.numbytes"));
      out.sparseMap.back().length = *n;
    }
  }
  return {};
}

}  // namespace

// A field with no NUL gives all of its bytes.
std::string_view FieldText(Block block, Field field) {
  std::string_view text(block.data() + field.offset, field.length);
  return text.substr(0, text.find('\0'));
}

std::optional<std::uint64_t> ParseNumber(Block block, Field field) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data() + field.offset);
  // Binary form: the low six bits of the first byte followed by every later byte, big-endian.
  if (bytes[0] & 0x80) {
    if (bytes[0] & 0x40) return std::nullopt;  // negative
    std::uint64_t value = bytes[0] & 0x3f;
    for (std::size_t i = 1; i < field.length; ++i) {
      // Refuses before the shift when the top eight bits are already in use.
      if (value > (std::numeric_limits<std::uint64_t>::max() >> 8)) return std::nullopt;
      value = (value << 8) | bytes[i];
    }
    return value;
  }
  // Octal text up to the first NUL, blanks around it ignored; an empty field is 0.
  std::string_view text = FieldText(block, field);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    // A 22-digit field starting with 2 or more needs over 64 bits and is refused here.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool IsZeroBlock(Block block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

bool ChecksumMatches(Block block) {
  auto stored = ParseNumber(block, kChecksum);
  if (!stored) return false;
  std::uint64_t unsignedSum = 0;
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    // The stored checksum digits are left out of the sum and counted as spaces instead.
    bool inField = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.length;
    char c = inField ? ' ' : block[i];
    unsignedSum += static_cast<unsigned char>(c);
    signedSum += static_cast<signed char>(c);
  }
  // The two sums differ only for bytes of 0x80 and above: 0xff adds 255 to one and -1 to the
  // other.
  return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

std::string HeaderPath(Block block) {
  std::string name(FieldText(block, kName));
  std::string_view magic(block.data() + kMagic.offset, kMagic.length);
  // The prefix is joined in front of the name only when the magic field is exactly "ustar" plus
  // NUL.
  if (magic == std::string_view("ustar\0", 6)) {
    std::string_view prefix = FieldText(block, kPrefix);
    if (!prefix.empty()) return std::string(prefix) + "/" + name;
  }
  return name;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
  // Empty text is not a number; 21 or more digits cannot fit, and 20 digits are checked below.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checks that value*10+digit stays in range before computing it: 18446744073709551616 fails on
    // its last digit.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

util::Result<PaxRecords> ParsePax(std::string_view data) {
  PaxRecords out;
  while (!data.empty()) {
    std::size_t space = data.find(' ');
    if (space == std::string_view::npos) return util::Fail(invalidPax("record without length"));
    auto length = ParseDecimal(data.substr(0, space));
    // The length counts the whole record, itself included: "11 path=ab\n" is 3+7+1 = 11 bytes. It
    // must exceed the digits plus the space and fit in the remaining data.
    if (!length || *length <= space + 1 || *length > data.size()) {
      return util::Fail(invalidPax("bad record length"));
    }
    std::string_view record = data.substr(space + 1, *length - space - 1);
    // A later path or size record replaces an earlier one, while map and offset records append.
    data.remove_prefix(*length);
    if (record.empty() || record.back() != '\n')
      return util::Fail(invalidPax("record not ended by a newline"));
    record.remove_suffix(1);
    std::size_t eq = record.find('=');
    // The key must be non-empty; the value may be empty.
    if (eq == std::string_view::npos || eq == 0)
      return util::Fail(invalidPax("record without key"));
    VT_TRY(applyRecord(record.substr(0, eq), record.substr(eq + 1), out));
  }
  return out;
}

}  // namespace archive::tar
