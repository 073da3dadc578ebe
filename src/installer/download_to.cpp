#include "installer/install_steps.h"
#include "platform/file_stream.h"
#include "platform/sha256.h"

namespace installer {

util::Result<std::string> downloadTo(const util::Context& ctx, const std::string& url,
                                     const std::string& path, int64_t size,
                                     const reporter& progress,
                                     const std::function<void(std::span<const char>)>& tee) {
  VT_TRY_ASSIGN(platform::OutputFile file, platform::OutputFile::Create(path, 0666));
  platform::Sha256 hash;
  manifest::Writer hashingWriter = [&](std::span<const char> block) -> util::Status {
    VT_TRY(file.Write(block));
    hash.Update(block.data(), block.size());
    if (tee) tee(block);
    return {};
  };
  std::vector<manifest::DownloadOption> opts;
  opts.push_back(manifest::WithProgress(
      [&](int64_t written) { progress.report(StageDownloading, written, size); }));
  util::Status downloaded = manifest::Download(ctx, url, hashingWriter, opts);
  (void)file.Close();
  VT_TRY(downloaded);
  return hash.FinalHex();
}

}  // namespace installer
