#include "installer/checksum.h"

#include <vector>

#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/sha256.h"

namespace installer {

bool digestMatches(std::string_view actualHex, std::string_view expectedHex) {
  if (expectedHex.empty() || actualHex.size() != expectedHex.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < actualHex.size(); ++i) {
    if (lower(actualHex[i]) != lower(expectedHex[i])) return false;
  }
  return true;
}

util::Status verifyChecksum(const std::string& path, std::string_view expectedHex) {
  VT_TRY_ASSIGN(platform::InputFile file, platform::InputFile::Open(path));
  platform::Sha256 hash;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    VT_TRY_ASSIGN(std::size_t n, file.Read(buf));
    if (n == 0) break;
    hash.Update(buf.data(), n);
  }
  VT_TRY_ASSIGN(std::string actual, hash.FinalHex());
  if (!digestMatches(actual, expectedHex)) {
    return util::Fail("vantrel: checksum mismatch for " + platform::BaseName(path));
  }
  return {};
}

}  // namespace installer
