/*
 * Reads and writes the credential file at a given path or at DefaultPath. Read and decode failures
 * come back inside a LoadResult with found false rather than as a failed call.
 */
#include "authfile/authfile.h"
#include "platform/fs.h"

namespace authfile {

LoadResult LoadFrom(const std::string& path) {
  auto bytes = platform::ReadFile(path, platform::kMaxStateFile);
  if (!bytes) {
    // A missing file gives the empty default: found false and no error.
    if (util::Is(bytes.error(), platform::ErrNotExist())) return {};
    return {.error = std::move(bytes).error()};
  }
  auto file = Decode(*bytes);
  if (!file) return {.error = std::move(file).error()};
  return {.file = std::move(*file), .found = true};
}

LoadResult Load() {
  auto path = DefaultPath();
  if (!path) return {.error = std::move(path).error()};
  return LoadFrom(*path);
}

util::Status SaveTo(const std::string& path, const AuthFile& file) {
  VT_TRY_ASSIGN(std::string data, Encode(file));
  return platform::WriteFileAtomic(path, data, 0600, ".auth-", ".json.tmp");
}

util::Status Save(const AuthFile& file) {
  VT_TRY_ASSIGN(std::string path, DefaultPath());
  return SaveTo(path, file);
}

}  // namespace authfile
