/*
 * Implements the shared fuzz helpers: one scratch directory per process, made on first use and
 * removed at normal exit; file writers; a one-time environment setup; a splitter; a chunked
 * in-memory source; and a bounded drain. Every failure goes through PropertyFailed, which prints
 * and aborts so libFuzzer records a crash. The file helpers and IsolateEnvironment all go through
 * ScratchDir, so whichever of them runs first creates the directory.
 */
#include "support/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/workdir.h"

namespace fuzz {
namespace {

// Port 9 ("discard") on loopback: nothing listens there on a test machine, so a request that
// should never have been made fails at once instead of leaving the machine.
constexpr const char* kDeadService = "http://127.0.0.1:9";

// Runs from atexit, so its result has nowhere to go and is dropped.
void removeScratch() { (void)platform::RemoveAll(ScratchDir()); }

}  // namespace

const std::string& ScratchDir() {
  // The lambda runs only on the first call; a failure aborts instead of leaving an empty path
  // behind.
  static const std::string dir = [] {
    auto made = platform::MakeTempDir(platform::TempDir(), "vantrel-fuzz-");
    if (!made) PropertyFailed("scratch directory", made.error().message());
    return *made;
  }();
  // Registered once `dir` exists, so that the removal runs before `dir` is destroyed.
  static const bool removedAtExit = std::atexit(removeScratch) == 0;
  (void)removedAtExit;
  return dir;
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  std::string path = platform::JoinPath({ScratchDir(), std::string(name)});
  WriteFileAt(path, bytes);
  return path;
}

void WriteFileAt(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) PropertyFailed("scratch file", path);
  // With no bytes nothing is written, and the "wb" open has already truncated the file to empty.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    PropertyFailed("scratch file write", path);
  }
  if (std::fclose(f) != 0) PropertyFailed("scratch file close", path);
}

void CheckOnlyFileWritten(const std::string& written,
                          std::initializer_list<std::string_view> allowed) {
  std::error_code ec;
  // Errors arrive in ec instead of as exceptions; the loop stops at the first one and the check
  // after it reports it.
  for (auto it = std::filesystem::recursive_directory_iterator(ScratchDir(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    // Paths are compared as exact strings, so any entry, nested or not, that is neither the output
    // nor ScratchDir()/name fails.
    bool expected = path == written;
    for (std::string_view name : allowed) {
      expected = expected || path == platform::JoinPath({ScratchDir(), std::string(name)});
    }
    if (!expected) PropertyFailed("nothing written but the output file", path);
  }
  if (ec) PropertyFailed("listing the scratch directory", ec.message());
  // The next input then starts without the output file; a missing file only sets ec.
  std::filesystem::remove(written, ec);
}

void IsolateEnvironment() {
  // The static initializer runs the body once per process, which is what makes repeated calls
  // harmless.
  static const bool done = [] {
    const std::string& dir = ScratchDir();
    const std::string home = platform::JoinPath({dir, "home"});
    const std::string config = platform::JoinPath({dir, "config"});
    if (!platform::MkdirAll(home, 0700) || !platform::MkdirAll(config, 0700)) {
      PropertyFailed("scratch home", dir);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("VANTREL_AUTH_FILE", platform::JoinPath({config, "vantrel", "auth.json"}).c_str(), 1);
    ::unsetenv("VANTREL_TOKEN");
    ::setenv("VANTREL_PLAIN", "1", 1);
    ::setenv("NO_COLOR", "1", 1);
    ::setenv("TERM", "dumb", 1);
    ::setenv("VANTREL_WEB_URL", kDeadService, 1);
    ::setenv("VANTREL_API_URL", kDeadService, 1);
    ::setenv("VANTREL_REGISTRY_URL", (std::string(kDeadService) + "/registry.json").c_str(), 1);
    ::setenv("BROWSER", "/bin/false", 1);
    // Proxies could send the loopback address elsewhere.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      ::unsetenv(name);
    }
    return true;
  }();
  (void)done;
}

std::pair<std::string_view, std::string_view> SplitOnce(std::string_view text, char separator) {
  auto at = text.find(separator);
  // SplitOnce("1.0\n2.0", '\n') gives {"1.0", "2.0"}; "a\n" and "a" both give {"a", ""}.
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

util::Result<std::size_t> MemorySource::Read(std::span<char> buf) {
  // With the default 4096, a 10000-byte input arrives as 4096, 4096 and 1808; once empty, 0 marks
  // the end.
  std::size_t n = std::min({buf.size(), bytes_.size(), maxChunk_});
  std::memcpy(buf.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

util::Result<uint64_t> Drain(archive::ByteSource& src, uint64_t limit) {
  char buf[16384];
  uint64_t total = 0;
  // Each read takes up to a whole buffer, so the total can pass `limit` by less than 16384 bytes.
  while (total < limit) {
    VT_TRY_ASSIGN(std::size_t n, src.Read(buf));
    if (n == 0) break;
    total += n;
  }
  return total;
}

void PropertyFailed(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\n*** property failed: %.*s\n*** %.*s\n", static_cast<int>(property.size()),
               property.data(), static_cast<int>(detail.size()), detail.data());
  // Flushed first because abort does not flush streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
