// Release manifests: the JSON document each module (and the core) publishes with its
// versions and one archive per platform, and the streaming download of such an archive.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace manifest {

// One downloadable archive.
struct Artifact {
  std::string URL;     // its ending decides the archive kind (".zip" or else tar.gz)
  std::string SHA256;  // hexadecimal digest of the archive, either letter case
  int64_t Size = 0;    // declared size: the progress total, never checked against the download
};

// One release.
struct Version {
  std::string ReleasedAt;                     // text, never parsed
  std::map<std::string, Artifact> Artifacts;  // by platform key, e.g. "windows_amd64"
  std::string RequiresCore;                   // lowest core version it runs with; empty: any
};

// What Resolve chose.
struct Resolution {
  manifest::Artifact Artifact;
  std::string Version;  // the version key, without a dropped leading "v"
};

struct Manifest {
  int64_t Schema = 0;
  std::string Name;
  std::string Project;
  std::string Latest;
  std::map<std::string, Version> Versions;

  // The artifact of `requested` (one leading lower-case "v" dropped; empty means Latest,
  // taken as it is) for the platform key os + "_" + arch.
  util::Result<Resolution> Resolve(std::string_view requested, std::string_view os,
                                   std::string_view arch) const;
};

// Reads a manifest document the tolerant way (unknown keys ignored, missing keys empty, key
// names matched without regard to case); a value of the wrong type is an error.
util::Result<Manifest> Parse(std::string_view bytes);

// GETs and parses the manifest at `url` (body read up to 1 MiB). Errors:
// "vantrel: fetching manifest: <cause>", "vantrel: manifest returned <status>",
// "vantrel: parsing manifest: <cause>"; an unusable URL gives the client's error unwrapped.
util::Result<Manifest> Fetch(const util::Context& ctx, const std::string& url);

// A destination for downloaded bytes: takes all of a block or fails.
using Writer = std::function<util::Status(std::span<const char> block)>;

// Called with the number of bytes written so far.
using ProgressFunc = std::function<void(int64_t written)>;

struct downloadOptions {
  ProgressFunc progress;
};
using DownloadOption = std::function<void(downloadOptions&)>;

// Reports progress of a Download: the first block at once, then at most one report per
// 100 ms, then the exact total once more at the end.
DownloadOption WithProgress(ProgressFunc fn);

// Streams the body at `url` into `dst` without a size limit and without holding it in memory.
// Errors: "vantrel: downloading artifact: <cause>" for transport failures before the body,
// "vantrel: artifact download returned <status>" (nothing written, nothing reported); a
// failed body read or write is returned unwrapped, with `dst` holding what was written.
util::Status Download(const util::Context& ctx, const std::string& url, const Writer& dst,
                      const std::vector<DownloadOption>& options = {});

}  // namespace manifest
