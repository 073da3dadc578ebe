// Extracts one entry of a gzip-compressed tar archive while the archive is still being
// downloaded, on a thread of its own, so that decompressing and writing the executable
// overlap the transfer instead of following it. The result is the same as extracting the
// finished archive file (ExtractFromTarGz): same matching, same errors; it is only looked at
// after the archive's digest has been verified.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "util/error.h"

namespace archive {

class TarGzStreamExtractor {
 public:
  // Starts the extraction thread; fails only when no thread can be started.
  static util::Result<std::unique_ptr<TarGzStreamExtractor>> Start(std::string entryName,
                                                                   std::string outPath);
  // Stops the extraction (as Abort) if it still runs, and waits for its thread.
  ~TarGzStreamExtractor();
  TarGzStreamExtractor(const TarGzStreamExtractor&) = delete;
  TarGzStreamExtractor& operator=(const TarGzStreamExtractor&) = delete;

  // Hands the next downloaded bytes over (copied into a 256 KiB ring). Waits while the ring
  // has no room, so memory stays bounded; once the extraction has ended, bytes are dropped
  // at once.
  void Feed(std::span<const char> block);
  // The archive is complete.
  void Finish();
  // The download failed: the extraction ends with an error that nobody reports.
  void Abort();
  // Waits for the extraction and gives its result. Call after Finish or Abort.
  util::Status Wait();

  struct State;

 private:
  explicit TarGzStreamExtractor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace archive
