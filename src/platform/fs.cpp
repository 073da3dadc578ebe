#include "platform/fs.h"

#include "platform/path.h"

namespace platform {
namespace {

// Everything after the temporary file exists; the caller removes it on failure.
util::Status FillAndReplace(OutputFile& tmp, const std::string& path, std::string_view data,
                            uint32_t perm) {
  VT_TRY(tmp.SetMode(static_cast<int>(perm)));
  VT_TRY(tmp.Write(data));
  // Flushed before the rename, so that a crash never leaves an empty or partial file under
  // the real name.
  VT_TRY(tmp.Sync());
  VT_TRY(tmp.Close());
  return Rename(tmp.path(), path);
}

}  // namespace

util::Status WriteFileAtomic(const std::string& path, std::string_view data, uint32_t perm,
                             std::string_view tmpPrefix, std::string_view tmpSuffix) {
  const std::string dir = DirName(path);
  VT_TRY(MkdirAll(dir, 0700));
  const std::string prefix =
      tmpPrefix.empty() ? "." + BaseName(path) + "." : std::string(tmpPrefix);
  VT_TRY_ASSIGN(OutputFile tmp, CreateTemp(dir, prefix, tmpSuffix));
  const std::string tmp_path = tmp.path();
  util::Status status = FillAndReplace(tmp, path, data, perm);
  if (!status) {
    // Closed before removal (Windows cannot remove an open file); both results ignored.
    if (tmp.is_open()) (void)tmp.Close();
    (void)Remove(tmp_path);
    return status;
  }
  // The rename is done; a failure to flush the directory cannot undo it, so it is not
  // reported.
  (void)SyncDir(dir);
  return {};
}

util::Error FileTooLargeError(std::string_view path, size_t limit) {
  return util::Error("read " + std::string(path) + ": file too large (over " +
                     std::to_string(limit) + " bytes)");
}

}  // namespace platform
