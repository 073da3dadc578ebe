#include "authfile/authfile.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace authfile {
namespace {

// Everything after the temporary file exists; the caller removes it on failure.
util::Status FillAndReplace(platform::File& tmp, const std::string& path, std::string_view data) {
  VT_TRY(tmp.Chmod(0600));
  VT_TRY(tmp.WriteAll(data));
  // Flushed before the rename, so that a crash never leaves a partial credential file.
  VT_TRY(tmp.Sync());
  VT_TRY(tmp.Close());
  return platform::Rename(tmp.path(), path);
}

}  // namespace

LoadResult LoadFrom(const std::string& path) {
  auto bytes = platform::ReadFile(path, platform::kMaxStateFile);
  if (!bytes) {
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
  const std::string dir = platform::DirName(path);
  VT_TRY(platform::MkdirAll(dir, 0700));
  VT_TRY_ASSIGN(platform::File tmp, platform::CreateTemp(dir, ".auth-", ".json.tmp"));
  const std::string tmp_path = tmp.path();
  util::Status status = FillAndReplace(tmp, path, data);
  if (!status) {
    if (tmp.is_open()) (void)tmp.Close();
    (void)platform::Remove(tmp_path);
    return status;
  }
  // The rename is done; a failure to flush the directory cannot undo it.
  (void)platform::SyncDir(dir);
  return {};
}

util::Status Save(const AuthFile& file) {
  VT_TRY_ASSIGN(std::string path, DefaultPath());
  return SaveTo(path, file);
}

}  // namespace authfile
