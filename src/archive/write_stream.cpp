#include "archive/write_stream.h"

#include <vector>

#include "platform/file_stream.h"

namespace archive {
namespace {

// Reads of a decompressed entry fill the whole buffer, so this is also the size of each write.
constexpr std::size_t kCopyBuffer = 128 * 1024;

constexpr int kUnverifiedMode = 0600;

util::Status copyAll(ByteSource& source, platform::OutputFile& out) {
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    VT_TRY_ASSIGN(std::size_t n, source.Read(buf));
    if (n == 0) return {};
    VT_TRY(out.Write(std::span<const char>(buf.data(), n)));
  }
}

}  // namespace

util::Status WriteStream(ByteSource& source, const std::string& outPath) {
  VT_TRY_ASSIGN(platform::OutputFile out, platform::OutputFile::Create(outPath, kUnverifiedMode));
  util::Status copied = copyAll(source, out);
  if (!copied) {
    (void)out.Close();
    return copied;
  }
  VT_TRY(out.SetMode(kUnverifiedMode));
  return out.Close();
}

}  // namespace archive
