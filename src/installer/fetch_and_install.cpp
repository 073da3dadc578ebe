#include <string_view>

#include "installer/checksum.h"
#include "installer/extract.h"
#include "installer/file_copy.h"
#include "installer/install_steps.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/workdir.h"

namespace installer {
namespace {

// Removes the working directory on every way out; errors of the removal are ignored.
class workDir {
 public:
  explicit workDir(std::string path) : path_(std::move(path)) {}
  ~workDir() { (void)platform::RemoveAll(path_); }
  workDir(const workDir&) = delete;
  workDir& operator=(const workDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

util::Status fetchAndInstall(const util::Context& ctx, const manifest::Artifact& artifact,
                             const std::string& entryBase, const std::string& destination,
                             const reporter& progress) {
  VT_TRY_ASSIGN(std::string dir, platform::MakeTempDir(platform::TempDir(), "vantrel-install-"));
  workDir work(dir);

  // The URL's exact ending decides, letter case and any query included.
  bool zip = std::string_view(artifact.URL).ends_with(".zip");
  std::string archive = platform::JoinPath({work.path(), zip ? "archive.zip" : "archive.tar.gz"});

  progress.report(StageDownloading, 0, artifact.Size);
  VT_TRY_ASSIGN(std::string digest, downloadTo(ctx, artifact.URL, archive, artifact.Size, progress));

  progress.report(StageVerifying, artifact.Size, artifact.Size);
  if (!digestMatches(digest, artifact.SHA256)) {
    return util::Fail("vantrel: checksum mismatch for " + platform::BaseName(archive));
  }

  progress.report(StageInstalling, artifact.Size, artifact.Size);
  std::string extracted = platform::JoinPath({work.path(), entryBase + ".exe"});
  VT_TRY(extractBinary(archive, entryBase + ".exe", extracted));

  // The copy lands beside the destination so that the last step is a rename within one
  // directory. A partial copy is removed rather than left for a later install to overwrite.
  std::string staged = destination + ".tmp";
  if (auto copied = copyFile(extracted, staged, 0755); !copied) {
    (void)platform::Remove(staged);
    return copied;
  }
  if (auto renamed = platform::Rename(staged, destination); !renamed) {
    (void)platform::Remove(staged);
    return util::Fail(util::Error::Wrap(
        "vantrel: installing " + platform::BaseName(destination) + ": ", renamed.error()));
  }
  return {};
}

}  // namespace installer
