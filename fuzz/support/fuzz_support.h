// What the fuzz targets share: a scratch directory for the process, an environment that keeps
// every target away from the user's real files and from any network but a closed loopback
// port, in-memory byte sources, and property checks that stop the run with a readable report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "archive/byte_source.h"

namespace fuzz {

// A directory made for this process under the system's temporary directory on first use and
// removed with everything in it when the process exits normally.
const std::string& ScratchDir();

// Writes `bytes` to `path` (replacing it), plainly: no temporary file, no flush to disk.
void WriteFileAt(const std::string& path, std::string_view bytes);
// Writes `bytes` to ScratchDir()/name (replacing it) and gives the path.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

// Checks that the scratch directory holds nothing but `allowed` files directly in it (the
// output of an extraction, an archive written by the target) and removes `written`.
void CheckOnlyFileWritten(const std::string& written,
                          std::initializer_list<std::string_view> allowed = {});

// Points HOME, XDG_CONFIG_HOME and VANTREL_AUTH_FILE into the scratch directory, removes
// VANTREL_TOKEN, switches plain output on, and sends every service URL (web front end,
// identity API, registry) and any browser start to places that cannot answer: a closed port
// on 127.0.0.1 and /bin/false. Idempotent; call before anything reads the environment.
void IsolateEnvironment();

// The fuzzer's bytes as text.
inline std::string_view AsText(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// `text` split at its first occurrence of `separator`; the second part is empty when there is
// none.
std::pair<std::string_view, std::string_view> SplitOnce(std::string_view text, char separator);

// Reads from memory, in pieces of at most `maxChunk` bytes so that readers meet short reads.
class MemorySource final : public archive::ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t maxChunk = 4096)
      : bytes_(bytes), maxChunk_(maxChunk) {}
  util::Result<std::size_t> Read(std::span<char> buf) override;

 private:
  std::string_view bytes_;
  std::size_t maxChunk_;
};

// Reads `src` to its end and drops the bytes, stopping (successfully) after `limit` bytes so
// that a small compressed input cannot keep one run busy for long. Gives the number of bytes
// read, or the source's error.
util::Result<uint64_t> Drain(archive::ByteSource& src, uint64_t limit);

// Reports a broken property with the offending values and aborts, so that libFuzzer saves
// the input as a crash.
[[noreturn]] void PropertyFailed(std::string_view property, std::string_view detail);

}  // namespace fuzz

// Checks a property of the code under test (not of the input): failing it is a finding.
#define FUZZ_CHECK(cond, detail)                          \
  do {                                                    \
    if (!(cond)) ::fuzz::PropertyFailed(#cond, (detail)); \
  } while (0)
