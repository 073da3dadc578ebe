// The zip reader: the input is written as the downloaded archive would be, its central
// directory is walked, every regular entry is opened and read to its end, and the lookup of
// the module executable writes what it finds to one fixed file: the stored names never decide
// where anything is written, so the scratch directory must hold nothing else afterwards.
#include "archive/zip_reader.h"

#include <memory>
#include <string>

#include "archive/extract.h"
#include "archive/write_stream.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "support/fuzz_support.h"

namespace {

// Content bytes read per entry: a small deflate stream can declare and deliver a gigabyte,
// which would only measure the machine's speed.
constexpr uint64_t kMaxExpanded = 32 << 20;

// Passes at most `limit` bytes on, then ends the stream early.
class CappedSource final : public archive::ByteSource {
 public:
  CappedSource(archive::ByteSource& in, uint64_t limit) : in_(in), left_(limit) {}
  util::Result<std::size_t> Read(std::span<char> buf) override {
    if (left_ == 0) return 0;
    VT_TRY_ASSIGN(std::size_t n, in_.Read(buf.first(std::min<uint64_t>(buf.size(), left_))));
    left_ -= n;
    return n;
  }

 private:
  archive::ByteSource& in_;
  uint64_t left_;
};

void listEntries(platform::InputFile& file) {
  util::Result<archive::ZipReader> reader = archive::ZipReader::Open(file);
  if (!reader) return;
  for (;;) {
    util::Result<std::optional<archive::ZipEntry>> entry = reader->Next();
    if (!entry || !*entry) return;
    if (!(*entry)->regular()) continue;
    util::Result<std::unique_ptr<archive::ByteSource>> content = reader->OpenEntry(**entry);
    if (!content) continue;
    util::Result<uint64_t> read = fuzz::Drain(**content, kMaxExpanded);
    if (read && *read < kMaxExpanded) {
      // Read to the end without an error: the reader has checked size and CRC-32.
      FUZZ_CHECK(*read == (*entry)->size, "entry " + (*entry)->name + " gave " +
                                              std::to_string(*read) + " bytes, declared " +
                                              std::to_string((*entry)->size));
    }
  }
}

void extractExecutable(platform::InputFile& file, const std::string& outPath) {
  util::Result<archive::ZipReader> reader = archive::ZipReader::Open(file);
  if (!reader) return;
  util::Result<std::optional<archive::ZipEntry>> entry =
      archive::FindZipEntry(*reader, "vantrel-hello.exe");
  if (!entry || !*entry) return;
  util::Result<std::unique_ptr<archive::ByteSource>> content = reader->OpenEntry(**entry);
  if (!content) return;
  CappedSource capped(**content, kMaxExpanded);
  (void)archive::WriteStream(capped, outPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string archivePath = fuzz::WriteScratchFile("archive.zip", "");
  static const std::string outPath = platform::JoinPath({fuzz::ScratchDir(), "vantrel-hello.exe"});
  fuzz::WriteFileAt(archivePath, fuzz::AsText(data, size));

  util::Result<platform::InputFile> file = platform::InputFile::Open(archivePath);
  FUZZ_CHECK(file.has_value(), archivePath);
  listEntries(*file);
  extractExecutable(*file, outPath);
  fuzz::CheckOnlyFileWritten(outPath, {"archive.zip"});
  return 0;
}
