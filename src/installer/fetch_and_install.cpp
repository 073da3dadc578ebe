#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "archive/expansion_guard.h"
#include "archive/extract.h"
#include "archive/streaming_extract.h"
#include "installer/checksum.h"
#include "installer/install_steps.h"
#include "installer/scratch.h"
#include "platform/path.h"

namespace installer {

util::Status fetchAndInstall(const util::Context& ctx, const manifest::Artifact& artifact,
                             const std::string& entryBase, const std::string& destination,
                             const reporter& progress) {
  // What runs that died left behind goes first; the caller's lock on the destination makes
  // every staged file beside it a leftover.
  removeAbandonedWorkDirs();
  removeAbandonedStaging(destination);

  VT_TRY_ASSIGN(workDir work, workDir::Make());

  // The URL's exact ending decides, letter case and any query included.
  bool zip = std::string_view(artifact.URL).ends_with(".zip");
  std::string archivePath =
      platform::JoinPath({work.path(), zip ? "archive.zip" : "archive.tar.gz"});

  // The executable is written straight to this run's staging file beside the destination, so
  // that the last step is a rename within one directory and the bytes are written once. It is
  // removed on every way out that does not reach the rename (declared before the extraction so
  // that the extraction thread has ended when it goes).
  const std::string entryName = entryBase + ".exe";
  VT_TRY_ASSIGN(stagedFile staged, stagedFile::Create(destination));

  // Extraction overlaps the download where the format allows; without a thread for it, it
  // runs after the download as usual.
  std::unique_ptr<archive::TarGzStreamExtractor> streaming;
  if (!zip) {
    if (auto started = archive::TarGzStreamExtractor::Start(entryName, staged.path()))
      streaming = std::move(*started);
  }
  std::function<void(std::span<const char>)> tee;
  if (streaming) tee = [&](std::span<const char> block) { streaming->Feed(block); };

  progress.report(StageDownloading, 0, artifact.Size);
  auto digest = downloadTo(ctx, artifact.URL, archivePath, artifact.Size, progress, tee);
  if (!digest) {
    if (streaming) streaming->Abort();
    return util::Fail(std::move(digest).error());
  }
  if (streaming) streaming->Finish();

  progress.report(StageVerifying, artifact.Size, artifact.Size);
  if (!digestMatches(*digest, artifact.SHA256)) {
    return util::Fail("vantrel: checksum mismatch for " + platform::BaseName(archivePath));
  }

  progress.report(StageInstalling, artifact.Size, artifact.Size);
  util::Status unpacked =
      streaming ? streaming->Wait() : archive::ExtractBinary(archivePath, entryName, staged.path());
  // An entry that expanded too far to be written before verification is extracted from the
  // verified archive instead.
  if (!unpacked && util::Is(unpacked.error(), archive::ErrExpansionLimit())) {
    unpacked = archive::ExtractBinary(archivePath, entryName, staged.path());
  }
  VT_TRY(unpacked);
  return staged.Place();
}

}  // namespace installer
