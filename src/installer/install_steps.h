// The download-verify-extract-place sequence shared by module installs and the core's
// self-update, and the progress reporting they share.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "installer/installer.h"
#include "manifest/manifest.h"

namespace installer {

// Sends events for one task to the options' callback, if any.
class reporter {
 public:
  reporter(const options& opts, std::string task) : opts_(opts), task_(std::move(task)) {}
  void report(Stage stage, int64_t written, int64_t total) const;
  // Reports StageFailed with `err` and gives `err` back, for `return fail(...)`.
  util::Error fail(util::Error err) const;

 private:
  const options& opts_;
  std::string task_;
};

// Downloads the artifact into a fresh "vantrel-install-*" working directory (removed on every
// way out), checks its SHA-256 digest, extracts `entryBase` + ".exe" to a staging file of this
// run beside `destination` (see scratch.h), and makes that executable and renames it over
// `destination`; the staging file is removed on every way out short of the rename. A tar.gz
// archive is extracted while it downloads (the result is placed only once the digest
// matched); a zip archive, whose directory is at its end, after. The caller holds
// lockDestination(destination); leftovers of dead runs are removed first. Reports
// Downloading, Verifying and Installing; the caller reports Failed on error.
util::Status fetchAndInstall(const util::Context& ctx, const manifest::Artifact& artifact,
                             const std::string& entryBase, const std::string& destination,
                             const reporter& progress);

// Streams `url` into a new file at `path`, reporting Downloading with the running count
// against `size`, and gives the SHA-256 of what was written (lower-case hex), computed in
// the same pass so that the archive is never read back just to hash it. Every block written
// is also handed to `tee` when one is given.
util::Result<std::string> downloadTo(const util::Context& ctx, const std::string& url,
                                     const std::string& path, int64_t size,
                                     const reporter& progress,
                                     const std::function<void(std::span<const char>)>& tee = {});

}  // namespace installer
