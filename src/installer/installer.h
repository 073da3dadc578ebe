// Installing and removing modules: fetch the release manifest, choose this platform's
// archive, check the core version, download and verify it, and place the module's executable
// "vantrel-<module>.exe" in the managed bin directory, recorded in installed.json.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/installed.h"
#include "util/context.h"
#include "util/error.h"

namespace installer {

// Where a task is.
enum class Stage : int {
  Resolving = 0,
  Downloading = 1,
  Verifying = 2,
  Installing = 3,
  Done = 4,
  Failed = 5,
};
inline constexpr Stage StageResolving = Stage::Resolving;
inline constexpr Stage StageDownloading = Stage::Downloading;
inline constexpr Stage StageVerifying = Stage::Verifying;
inline constexpr Stage StageInstalling = Stage::Installing;
inline constexpr Stage StageDone = Stage::Done;
inline constexpr Stage StageFailed = Stage::Failed;

// One report about one task. An install reports, in order: Resolving; Downloading with
// Written 0, then with the running count (the last one carries the full count); Verifying;
// Installing; Done. A failure up to placing the executable ends the sequence with one Failed
// event (Written and Total 0, Err set) instead.
struct ProgressEvent {
  std::string Task;  // the module name, or "vantrel" for the core's self-update
  installer::Stage Stage = StageResolving;
  int64_t Written = 0;  // bytes downloaded so far; the declared size from Verifying on
  int64_t Total = 0;    // the artifact's declared size; 0 in the first and in Failed events
  std::optional<util::Error> Err;
};

using ProgressFunc = std::function<void(const ProgressEvent&)>;

// The settings of one Install (or self-update) call.
struct options {
  ProgressFunc progress;    // receives every event, synchronously, on the installing thread
  std::string coreVersion;  // the running core's version; empty or "dev": no requirement check
};
using Option = std::function<void(options&)>;

Option WithProgress(ProgressFunc fn);
Option WithCoreVersion(std::string version);

// The platform the installer always asks a manifest for.
inline constexpr const char* kOS = "windows";
inline constexpr const char* kArch = "amd64";

// "vantrel-" + module: the executable's name without ".exe".
std::string entryBaseName(const std::string& module);

// Installs `version` (empty: the latest) of `module` from the manifest at `manifestURL` and
// gives the version installed. Options apply in order. On failure the installed executable,
// the record and the bin directory are as they were (a failure to read or write the record
// after the executable was placed is returned with the new executable in place).
util::Result<std::string> Install(const util::Context& ctx, const std::string& module,
                                  const std::string& manifestURL, const std::string& version,
                                  const std::vector<Option>& opts = {});

// Removes the module's executable and its record entry. True when either was there.
util::Result<bool> Uninstall(const std::string& module);

}  // namespace installer
