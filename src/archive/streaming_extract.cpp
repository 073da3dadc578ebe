#include "archive/streaming_extract.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "archive/byte_source.h"
#include "archive/expansion_guard.h"
#include "archive/extract.h"
#include "archive/gzip_source.h"
#include "archive/tar_reader.h"
#include "archive/write_stream.h"
#include "platform/file_stream.h"

namespace archive {
namespace {

// The ring is resident memory. It only has to cover the moments the extraction thread is not
// scheduled: while the download waits for room, the kernel's socket buffers hold what the
// server sends. 256 KiB installed as fast as 512 KiB, for 0.3 MB less at the peak.
constexpr std::size_t kBufferLimit = 256 * 1024;

// A side that has to wait sleeps until the other side has made this much room or data (or
// less, when that is all it asked for), so that each wake-up moves a worthwhile amount
// instead of one network read's worth.
constexpr std::size_t kWakeAmount = 64 * 1024;

// A bounded ring of bytes between the downloading thread (Push) and the extraction thread
// (Read), allocated once. Each side copies into or out of its own part of the ring without
// the lock; the lock guards only the positions and flags.
class blockPipe final : public ByteSource {
 public:
  blockPipe() : ring_(std::make_unique_for_overwrite<char[]>(kBufferLimit)) {}

  void Push(std::span<const char> block) {
    while (!block.empty()) {
      std::size_t at = 0, n = 0;
      {
        std::unique_lock lock(mu_);
        const std::size_t want = std::min(block.size(), kWakeAmount);
        if (kBufferLimit - filled_ < want && !readerDone_) {
          writerWants_ = want;
          writerCanGo_.wait(lock, [&] { return kBufferLimit - filled_ >= want || readerDone_; });
          writerWants_ = 0;
        }
        if (readerDone_) return;
        at = (start_ + filled_) % kBufferLimit;
        n = std::min({block.size(), kBufferLimit - filled_, kBufferLimit - at});
      }
      std::memcpy(ring_.get() + at, block.data(), n);
      block = block.subspan(n);
      std::lock_guard lock(mu_);
      filled_ += n;
      if (readerWants_ != 0 && filled_ >= readerWants_) readerCanGo_.notify_one();
    }
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    readerCanGo_.notify_one();
  }
  void Abort() {
    std::lock_guard lock(mu_);
    aborted_ = true;
    readerCanGo_.notify_one();
  }
  // The reader stopped for good: drop what is buffered and everything that comes later.
  void ReaderDone() {
    std::lock_guard lock(mu_);
    readerDone_ = true;
    filled_ = 0;
    writerCanGo_.notify_one();
  }

  std::uint64_t Consumed() const { return consumed_; }

  util::Result<std::size_t> Read(std::span<char> buf) override {
    std::size_t at = 0, n = 0;
    {
      std::unique_lock lock(mu_);
      const std::size_t want = std::min(buf.size(), kWakeAmount);
      if (filled_ < want && !closed_ && !aborted_) {
        readerWants_ = want;
        readerCanGo_.wait(lock, [&] { return filled_ >= want || closed_ || aborted_; });
        readerWants_ = 0;
      }
      if (aborted_) return util::Fail("vantrel: download ended before the archive did");
      if (filled_ == 0) return std::size_t{0};
      at = start_;
      n = std::min({buf.size(), filled_, kBufferLimit - at});
    }
    std::memcpy(buf.data(), ring_.get() + at, n);
    consumed_ += n;
    std::lock_guard lock(mu_);
    start_ = (start_ + n) % kBufferLimit;
    filled_ -= n;
    if (writerWants_ != 0 && kBufferLimit - filled_ >= writerWants_) writerCanGo_.notify_one();
    return n;
  }

 private:
  std::unique_ptr<char[]> ring_;
  std::mutex mu_;
  std::condition_variable readerCanGo_;
  std::condition_variable writerCanGo_;
  std::size_t start_ = 0;        // where the unread bytes begin
  std::size_t filled_ = 0;       // unread bytes, from start_ on, wrapping around
  std::size_t readerWants_ = 0;  // nonzero while the reader waits: the bytes it waits for
  std::size_t writerWants_ = 0;  // nonzero while the writer waits: the room it waits for
  std::uint64_t consumed_ = 0;   // bytes handed to the reader; read on the reader's thread only
  bool closed_ = false;
  bool aborted_ = false;
  bool readerDone_ = false;
};

// The steps of ExtractFromTarGz, over a stream instead of a file. The digest is not known
// yet, so the entry's growth is bounded (ExpansionGuard).
util::Status extractEntry(blockPipe& compressed, const std::string& entryName,
                          const std::string& outPath) {
  VT_TRY_ASSIGN(std::unique_ptr<GzipSource> tarStream, GzipSource::Open(compressed));
  TarReader reader(*tarStream);
  VT_TRY_ASSIGN(bool found, FindTarEntry(reader, entryName));
  if (!found) return util::Fail(EntryNotFound(entryName));
  ExpansionGuard guarded(reader.Content(), [&] { return compressed.Consumed(); });
  if (auto written = WriteStream(guarded, outPath); !written) {
    // Emptied, not removed: the name is this run's staging file until it is placed.
    if (util::Is(written.error(), ErrExpansionLimit()))
      (void)platform::OutputFile::Create(outPath, 0600);
    return written;
  }
  // Read on to the gzip checksum and length, so that a damaged archive is refused.
  VT_TRY(Discard(*tarStream, UINT64_MAX));
  return {};
}

}  // namespace

struct TarGzStreamExtractor::State {
  blockPipe pipe;
  std::string entryName;
  std::string outPath;
  std::optional<util::Status> result;  // written by the thread before it ends
  std::thread thread;
};

TarGzStreamExtractor::TarGzStreamExtractor(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

util::Result<std::unique_ptr<TarGzStreamExtractor>> TarGzStreamExtractor::Start(
    std::string entryName, std::string outPath) {
  auto state = std::make_unique<State>();
  state->entryName = std::move(entryName);
  state->outPath = std::move(outPath);
  State* s = state.get();
  try {
    s->thread = std::thread([s] {
      s->result = extractEntry(s->pipe, s->entryName, s->outPath);
      s->pipe.ReaderDone();
    });
  } catch (const std::system_error& e) {
    return util::Fail(std::string("vantrel: starting extraction: ") + e.what());
  }
  return std::unique_ptr<TarGzStreamExtractor>(new TarGzStreamExtractor(std::move(state)));
}

TarGzStreamExtractor::~TarGzStreamExtractor() {
  if (state_->thread.joinable()) {
    state_->pipe.Abort();
    state_->thread.join();
  }
}

void TarGzStreamExtractor::Feed(std::span<const char> block) { state_->pipe.Push(block); }
void TarGzStreamExtractor::Finish() { state_->pipe.Close(); }
void TarGzStreamExtractor::Abort() { state_->pipe.Abort(); }

util::Status TarGzStreamExtractor::Wait() {
  if (state_->thread.joinable()) state_->thread.join();
  return state_->result ? *state_->result : util::Fail("vantrel: extraction did not run");
}

}  // namespace archive
