#include "config/config.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace config {
namespace {

// Everything after the temporary file exists; the caller removes it on failure.
util::Status FillAndReplace(platform::File& tmp, const std::string& path, std::string_view data,
                            uint32_t perm) {
  VT_TRY(tmp.Chmod(perm));
  VT_TRY(tmp.WriteAll(data));
  // Flushed before the rename, so that a crash never leaves an empty or partial file under
  // the real name.
  VT_TRY(tmp.Sync());
  VT_TRY(tmp.Close());
  return platform::Rename(tmp.path(), path);
}

}  // namespace

util::Status WriteFileAtomic(const std::string& path, std::string_view data, uint32_t perm) {
  const std::string dir = platform::DirName(path);
  VT_TRY(platform::MkdirAll(dir, 0700));
  VT_TRY_ASSIGN(platform::File tmp,
                platform::CreateTemp(dir, "." + platform::BaseName(path) + ".", ".tmp"));
  const std::string tmp_path = tmp.path();
  util::Status status = FillAndReplace(tmp, path, data, perm);
  if (!status) {
    // Closed before removal (Windows cannot remove an open file); both results ignored.
    if (tmp.is_open()) (void)tmp.Close();
    (void)platform::Remove(tmp_path);
    return status;
  }
  // The rename is done; a failure to flush the directory cannot undo it, so it is not
  // reported.
  (void)platform::SyncDir(dir);
  return {};
}

}  // namespace config
