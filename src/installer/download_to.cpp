#include <algorithm>
#include <cstring>
#include <memory>

#include "installer/install_steps.h"
#include "platform/file_stream.h"
#include "platform/sha256.h"

namespace installer {
namespace {

// The HTTP client hands the body over in blocks of 16 KiB; they are gathered to this size
// before being written, hashed and passed on, which takes most system calls and hand-offs
// out of the transfer for one more buffer of resident memory.
constexpr std::size_t kBatchSize = 128 * 1024;

}  // namespace

util::Result<std::string> downloadTo(const util::Context& ctx, const std::string& url,
                                     const std::string& path, int64_t size,
                                     const reporter& progress,
                                     const std::function<void(std::span<const char>)>& tee) {
  VT_TRY_ASSIGN(platform::OutputFile file, platform::OutputFile::Create(path, 0666));
  platform::Sha256 hash;
  auto pass = [&](std::span<const char> bytes) -> util::Status {
    VT_TRY(file.Write(bytes));
    hash.Update(bytes.data(), bytes.size());
    if (tee) tee(bytes);
    return {};
  };
  auto batch = std::make_unique_for_overwrite<char[]>(kBatchSize);
  std::size_t batched = 0;
  manifest::Writer batchingWriter = [&](std::span<const char> block) -> util::Status {
    if (batched == 0 && block.size() >= kBatchSize) return pass(block);
    while (!block.empty()) {
      std::size_t n = std::min(block.size(), kBatchSize - batched);
      std::memcpy(batch.get() + batched, block.data(), n);
      batched += n;
      block = block.subspan(n);
      if (batched == kBatchSize) {
        batched = 0;
        VT_TRY(pass(std::span<const char>(batch.get(), kBatchSize)));
      }
    }
    return {};
  };
  std::vector<manifest::DownloadOption> opts;
  opts.push_back(manifest::WithProgress(
      [&](int64_t written) { progress.report(StageDownloading, written, size); }));
  util::Status downloaded = manifest::Download(ctx, url, batchingWriter, opts);
  if (downloaded && batched > 0) downloaded = pass(std::span<const char>(batch.get(), batched));
  util::Status closed = file.Close();
  VT_TRY(downloaded);
  VT_TRY(closed);
  return hash.FinalHex();
}

}  // namespace installer
