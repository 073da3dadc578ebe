// The tar reader, alone and behind the gzip decompressor: input that begins with the gzip
// magic goes through GzipSource, anything else straight into TarReader (so the fuzzer can
// shape tar headers without having to produce valid deflate data). Every entry is listed, the
// content of every regular entry is read to its end, and the lookup of the module executable
// writes what it finds to one fixed file: the stored paths never decide where anything is
// written, so the scratch directory must hold nothing else afterwards.
#include <memory>
#include <string>

#include "archive/extract.h"
#include "archive/gzip_source.h"
#include "archive/tar_reader.h"
#include "archive/write_stream.h"
#include "platform/path.h"
#include "support/fuzz_support.h"

namespace {

// Decompressed bytes allowed per input and pass: a few kilobytes of deflate data can stand
// for gigabytes, which would only measure the machine's speed.
constexpr uint64_t kMaxExpanded = 32 << 20;

// Fails once more than `limit` bytes have come through.
class LimitedSource final : public archive::ByteSource {
 public:
  LimitedSource(archive::ByteSource& in, uint64_t limit) : in_(in), left_(limit) {}
  util::Result<std::size_t> Read(std::span<char> buf) override {
    if (left_ == 0) return util::Fail("fuzz: expansion limit reached");
    VT_TRY_ASSIGN(std::size_t n, in_.Read(buf.first(std::min<uint64_t>(buf.size(), left_))));
    left_ -= n;
    return n;
  }

 private:
  archive::ByteSource& in_;
  uint64_t left_;
};

bool isGzip(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

// The tar stream of `bytes`, through the decompressor when it is gzip data. Null when the
// decompressor refuses the start of the stream.
struct TarStream {
  fuzz::MemorySource raw;
  std::unique_ptr<archive::GzipSource> gzip;
  std::unique_ptr<LimitedSource> limited;

  explicit TarStream(std::string_view bytes) : raw(bytes) {}
  archive::ByteSource* Open(std::string_view bytes) {
    archive::ByteSource* src = &raw;
    if (isGzip(bytes)) {
      auto opened = archive::GzipSource::Open(raw);
      if (!opened) return nullptr;
      gzip = std::move(*opened);
      src = gzip.get();
    }
    limited = std::make_unique<LimitedSource>(*src, kMaxExpanded);
    return limited.get();
  }
};

void listEntries(std::string_view bytes) {
  TarStream stream(bytes);
  archive::ByteSource* src = stream.Open(bytes);
  if (src == nullptr) return;
  archive::TarReader reader(*src);
  for (;;) {
    util::Result<std::optional<archive::TarEntry>> entry = reader.Next();
    if (!entry || !*entry) return;
    if (!(*entry)->regular) continue;
    util::Result<uint64_t> read = fuzz::Drain(reader.Content(), kMaxExpanded);
    if (!read) return;
    if (*read < kMaxExpanded) {
      FUZZ_CHECK(*read == (*entry)->size, "entry " + (*entry)->path + " gave " +
                                              std::to_string(*read) + " bytes, declared " +
                                              std::to_string((*entry)->size));
    }
  }
}

void extractExecutable(std::string_view bytes, const std::string& outPath) {
  TarStream stream(bytes);
  archive::ByteSource* src = stream.Open(bytes);
  if (src == nullptr) return;
  archive::TarReader reader(*src);
  util::Result<bool> found = archive::FindTarEntry(reader, "vantrel-hello.exe");
  if (!found || !*found) return;
  LimitedSource content(reader.Content(), kMaxExpanded);
  (void)archive::WriteStream(content, outPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  listEntries(bytes);

  static const std::string outPath = platform::JoinPath({fuzz::ScratchDir(), "vantrel-hello.exe"});
  extractExecutable(bytes, outPath);
  fuzz::CheckOnlyFileWritten(outPath);
  return 0;
}
