/*
 * Escapes and unescapes query text, encodes sorted forms, parses query strings into QueryValues,
 * and writes base64url without padding. QueryEscape and QueryUnescape are inverses over bytes:
 * FormEncode escapes every key and value with QueryEscape, and ParseQuery unescapes each key and
 * value with QueryUnescape before adding it. QueryValues keeps each key's values in the order they
 * were added, so Get returns the first occurrence. All functions work on bytes, with no
 * character-set handling.
 */
#include "util/url.h"

#include <algorithm>
#include <cstdint>

namespace util {
namespace {

// Indexed by a 4-bit nibble, 0..15.
constexpr char kUpperHex[] = "0123456789ABCDEF";
// 64 symbols indexed by a 6-bit group, 0..63.
constexpr char kBase64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes unsigned char so that bytes 0x80..0xFF compare as large values and are escaped rather than
// passed through.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Accepts both cases, so "%2f" and "%2F" decode alike; -1 marks a non-hex character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// High nibble first: byte 0x2F becomes "%2F".
void PutEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kUpperHex[c >> 4];
  out += kUpperHex[c & 15];
}

}  // namespace

std::string QueryEscape(std::string_view s) {
  std::string out;
  // Only a lower bound, since escaped bytes take three characters.
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // The blank is tested before escaping; a literal "+" is not unreserved, so it becomes "%2B"
      // and still round-trips.
      out += '+';
    } else {
      PutEscaped(out, c);
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both hex digits must exist: for "a%2" with i=1, i+2 is 3, which is not below size 3, so it
      // fails.
      const bool complete = i + 2 < s.size();
      const int hi = complete ? HexValue(s[i + 1]) : -1;
      const int lo = complete ? HexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        // substr clamps at the end, so a truncated escape such as "%2" is quoted as it stands.
        return Fail("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
      }
      // For "%2f": 2*16+15 = 47.
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two hex digits; the loop's ++i steps past the last one.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string FormEncode(std::vector<std::pair<std::string, std::string>> pairs) {
  // The vector is taken by value and sorted in place. stable_sort keeps equal keys in their given
  // order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += QueryEscape(key);
    out += '=';
    out += QueryEscape(value);
  }
  return out;
}

std::string QueryValues::Get(std::string_view key) const {
  const auto* values = All(key);
  // Add always pushes a value, so an empty vector is not expected. The check still returns "" for
  // one.
  return values == nullptr || values->empty() ? "" : values->front();
}

bool QueryValues::Has(std::string_view key) const { return All(key) != nullptr; }

const std::vector<std::string>* QueryValues::All(std::string_view key) const {
  auto it = fields_.find(key);
  return it == fields_.end() ? nullptr : &it->second;
}

void QueryValues::Add(std::string key, std::string value) {
  fields_[std::move(key)].push_back(std::move(value));
}

QueryValues ParseQuery(std::string_view query) {
  QueryValues values;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    // A trailing "&" leaves an empty rest, which ends the loop.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (field.empty() || field.find(';') != std::string_view::npos) continue;
    const size_t eq = field.find('=');
    auto key = QueryUnescape(field.substr(0, eq));
    auto value =
        QueryUnescape(eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1));
    // A bad escape in either part drops the whole field, not the query.
    if (!key || !value) continue;
    values.Add(std::move(*key), std::move(*value));
  }
  return values;
}

std::string Base64URLEncode(std::string_view bytes) {
  std::string out;
  // This is the exact unpadded length: 1 byte gives (4+2)/3 = 2 characters, 2 bytes give 3, and 3
  // bytes give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64URL[v >> 18 & 63];
    out += kBase64URL[v >> 12 & 63];
    out += kBase64URL[v >> 6 & 63];
    out += kBase64URL[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A tail of one or two bytes is zero-filled on the right. One byte yields two symbols and two
    // bytes yield three, with no "=".
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kBase64URL[v >> 18 & 63];
    out += kBase64URL[v >> 12 & 63];
    if (rest == 2) out += kBase64URL[v >> 6 & 63];
  }
  return out;
}

}  // namespace util
