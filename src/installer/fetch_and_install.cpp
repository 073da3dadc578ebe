#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "installer/checksum.h"
#include "installer/expansion_guard.h"
#include "installer/extract.h"
#include "installer/install_steps.h"
#include "installer/streaming_extract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/workdir.h"
#include "util/quote.h"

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

// Removes a file on every way out unless kept; errors of the removal are ignored.
class removedUnlessKept {
 public:
  explicit removedUnlessKept(std::string path) : path_(std::move(path)) {}
  ~removedUnlessKept() {
    if (!kept_) (void)platform::Remove(path_);
  }
  removedUnlessKept(const removedUnlessKept&) = delete;
  removedUnlessKept& operator=(const removedUnlessKept&) = delete;
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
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

  // The executable is written straight to its staging name beside the destination, so that
  // the last step is a rename within one directory and the bytes are written once. Until the
  // rename it is only a ".tmp" file, removed on every way out that does not reach the rename
  // (declared before the extraction so that the extraction thread has ended when it goes).
  const std::string entryName = entryBase + ".exe";
  const std::string staged = destination + ".tmp";
  removedUnlessKept stagedFile(staged);

  // Extraction overlaps the download where the format allows; without a thread for it, it
  // runs after the download as usual.
  std::unique_ptr<tarGzStreamExtractor> streaming;
  if (!zip) {
    if (auto started = tarGzStreamExtractor::Start(entryName, staged)) streaming = std::move(*started);
  }
  std::function<void(std::span<const char>)> tee;
  if (streaming) tee = [&](std::span<const char> block) { streaming->Feed(block); };

  progress.report(StageDownloading, 0, artifact.Size);
  auto digest = downloadTo(ctx, artifact.URL, archive, artifact.Size, progress, tee);
  if (!digest) {
    if (streaming) streaming->Abort();
    return util::Fail(std::move(digest).error());
  }
  if (streaming) streaming->Finish();

  progress.report(StageVerifying, artifact.Size, artifact.Size);
  if (!digestMatches(*digest, artifact.SHA256)) {
    return util::Fail("vantrel: checksum mismatch for " + platform::BaseName(archive));
  }

  progress.report(StageInstalling, artifact.Size, artifact.Size);
  util::Status unpacked = streaming ? streaming->Wait() : extractBinary(archive, entryName, staged);
  // An entry that expanded too far to be written before verification is extracted from the
  // verified archive instead.
  if (!unpacked && util::Is(unpacked.error(), ErrExpansionLimit())) {
    unpacked = extractBinary(archive, entryName, staged);
  }
  VT_TRY(unpacked);

  if (auto renamed = platform::Rename(staged, destination); !renamed) {
    return util::Fail(util::Error::Wrap(
        "vantrel: installing " + util::EscapeNonPrintable(platform::BaseName(destination)) + ": ",
        renamed.error()));
  }
  stagedFile.keep();
  return {};
}

}  // namespace installer
