#include "registry/cache_source.h"

#include <filesystem>
#include <system_error>

#include "config/config.h"
#include "platform/fs.h"
#include "platform/sha256.h"

namespace registry {
namespace {

// The record's whole text for these cache bytes from `url`.
util::Result<std::string> sourceRecord(const std::string& url, std::string_view bytes) {
  VT_TRY_ASSIGN(std::string digest, platform::Sha256Hex(bytes));
  return url + "\n" + digest + "\n";
}

}  // namespace

util::Status recordCacheSource(const std::string& url, std::string_view bytes) {
  VT_TRY_ASSIGN(std::string path, config::RegistryCacheSourcePath());
  VT_TRY_ASSIGN(std::string record, sourceRecord(url, bytes));
  return platform::WriteFileAtomic(path, record, 0644);
}

util::Status checkCacheSource(const std::string& url, std::string_view bytes) {
  VT_TRY_ASSIGN(std::string path, config::RegistryCacheSourcePath());
  VT_TRY_ASSIGN(std::string want, sourceRecord(url, bytes));
  // The record is exactly as long as the expected one; anything longer is not read.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size == want.size()) {
    VT_TRY_ASSIGN(std::string record, platform::ReadFile(path, platform::kMaxStateFile));
    if (record == want) return {};
  }
  return util::Fail("vantrel: the registry cache is not from " + url);
}

}  // namespace registry
