#include "installer/streaming_extract.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "installer/byte_source.h"
#include "installer/expansion_guard.h"
#include "installer/extract.h"
#include "installer/file_copy.h"
#include "installer/gzip_source.h"
#include "installer/tar_reader.h"
#include "platform/fs.h"

namespace installer {
namespace {

// Every buffered byte is resident memory; the buffer fills only while the extraction thread
// is not scheduled, and then lets the download go on. 1 MiB was measurably faster on a loaded
// machine but pushed an install's peak towards 12 MB; 256 KiB was slower.
constexpr std::size_t kBufferLimit = 512 * 1024;

// A bounded queue of byte blocks between the downloading thread (Push) and the extraction
// thread (Read).
class blockPipe final : public ByteSource {
 public:
  void Push(std::span<const char> block) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return buffered_ < kBufferLimit || readerDone_; });
    if (readerDone_ || block.empty()) return;
    blocks_.emplace_back(block.data(), block.size());
    buffered_ += block.size();
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }
  void Abort() {
    std::lock_guard lock(mu_);
    aborted_ = true;
    changed_.notify_all();
  }
  // The reader stopped for good: drop what is buffered and everything that comes later.
  void ReaderDone() {
    std::lock_guard lock(mu_);
    readerDone_ = true;
    blocks_.clear();
    buffered_ = 0;
    changed_.notify_all();
  }

  std::uint64_t Consumed() const { return consumed_; }

  util::Result<std::size_t> Read(std::span<char> buf) override {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !blocks_.empty() || closed_ || aborted_; });
    if (aborted_) return util::Fail("vantrel: download ended before the archive did");
    if (blocks_.empty()) return std::size_t{0};
    std::string& front = blocks_.front();
    std::size_t n = std::min(buf.size(), front.size() - offset_);
    std::memcpy(buf.data(), front.data() + offset_, n);
    offset_ += n;
    buffered_ -= n;
    consumed_ += n;
    if (offset_ == front.size()) {
      blocks_.pop_front();
      offset_ = 0;
    }
    changed_.notify_all();
    return n;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> blocks_;
  std::size_t offset_ = 0;  // bytes of blocks_.front() already read
  std::uint64_t consumed_ = 0;  // bytes handed to the reader; read on the reader's thread only
  std::size_t buffered_ = 0;
  bool closed_ = false;
  bool aborted_ = false;
  bool readerDone_ = false;
};

// The steps of extractFromTarGz, over a stream instead of a file. The digest is not known
// yet, so the entry's growth is bounded (expansionGuard).
util::Status extractEntry(blockPipe& compressed, const std::string& entryName,
                          const std::string& outPath) {
  VT_TRY_ASSIGN(std::unique_ptr<GzipSource> tarStream, GzipSource::Open(compressed));
  TarReader reader(*tarStream);
  VT_TRY_ASSIGN(bool found, findTarEntry(reader, entryName));
  if (!found) return util::Fail("vantrel: " + entryName + " not found in archive");
  expansionGuard guarded(reader.Content(), [&] { return compressed.Consumed(); });
  if (auto written = writeStream(guarded, outPath); !written) {
    if (util::Is(written.error(), ErrExpansionLimit())) (void)platform::Remove(outPath);
    return written;
  }
  // Read on to the gzip checksum and length, so that a damaged archive is refused.
  VT_TRY(Discard(*tarStream, UINT64_MAX));
  return {};
}

}  // namespace

struct tarGzStreamExtractor::State {
  blockPipe pipe;
  std::string entryName;
  std::string outPath;
  std::optional<util::Status> result;  // written by the thread before it ends
  std::thread thread;
};

tarGzStreamExtractor::tarGzStreamExtractor(std::unique_ptr<State> state) : state_(std::move(state)) {}

util::Result<std::unique_ptr<tarGzStreamExtractor>> tarGzStreamExtractor::Start(std::string entryName,
                                                                               std::string outPath) {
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
  return std::unique_ptr<tarGzStreamExtractor>(new tarGzStreamExtractor(std::move(state)));
}

tarGzStreamExtractor::~tarGzStreamExtractor() {
  if (state_->thread.joinable()) {
    state_->pipe.Abort();
    state_->thread.join();
  }
}

void tarGzStreamExtractor::Feed(std::span<const char> block) { state_->pipe.Push(block); }
void tarGzStreamExtractor::Finish() { state_->pipe.Close(); }
void tarGzStreamExtractor::Abort() { state_->pipe.Abort(); }

util::Status tarGzStreamExtractor::Wait() {
  if (state_->thread.joinable()) state_->thread.join();
  return state_->result ? *state_->result : util::Fail("vantrel: extraction did not run");
}

}  // namespace installer
