#include "archive/gzip_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace archive {
namespace {

constexpr std::size_t kInputBuffer = 64 * 1024;
constexpr int kGzipOnlyWindowBits = 15 + 16;

util::Error zlibError(const z_stream& zs, int code) {
  std::string detail = zs.msg != nullptr ? zs.msg : zError(code);
  return util::Error("gzip: invalid compressed data: " + detail);
}

}  // namespace

struct GzipSource::State {
  explicit State(ByteSource& source) : in(source), buffer(kInputBuffer) {}
  ~State() {
    if (initialized) inflateEnd(&zs);
  }
  ByteSource& in;
  std::vector<char> buffer;
  z_stream zs{};
  bool initialized = false;
  bool inputEnded = false;
  bool finished = false;
};

GzipSource::GzipSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipSource::~GzipSource() = default;

// Makes at least `atLeast` unread bytes available unless the input ends first.
util::Status GzipSource::fillInput(std::size_t atLeast) {
  State& s = *state_;
  while (s.zs.avail_in < atLeast && !s.inputEnded) {
    char* base = s.buffer.data();
    if (s.zs.avail_in > 0 && reinterpret_cast<char*>(s.zs.next_in) != base) {
      std::memmove(base, s.zs.next_in, s.zs.avail_in);
    }
    s.zs.next_in = reinterpret_cast<Bytef*>(base);
    std::span<char> room(base + s.zs.avail_in, s.buffer.size() - s.zs.avail_in);
    VT_TRY_ASSIGN(std::size_t n, s.in.Read(room));
    if (n == 0) s.inputEnded = true;
    s.zs.avail_in += static_cast<uInt>(n);
  }
  return {};
}

util::Result<std::unique_ptr<GzipSource>> GzipSource::Open(ByteSource& compressed) {
  auto state = std::make_unique<State>(compressed);
  std::unique_ptr<GzipSource> source(new GzipSource(std::move(state)));
  State& s = *source->state_;
  s.zs.next_in = reinterpret_cast<Bytef*>(s.buffer.data());
  VT_TRY(source->fillInput(3));
  const auto* head = s.zs.next_in;
  if (s.zs.avail_in < 3 || head[0] != 0x1f || head[1] != 0x8b) {
    return util::Fail("gzip: invalid header");
  }
  if (head[2] != Z_DEFLATED) return util::Fail("gzip: unsupported compression method");
  int rc = inflateInit2(&s.zs, kGzipOnlyWindowBits);
  if (rc != Z_OK) return util::Fail(zlibError(s.zs, rc));
  s.initialized = true;
  return source;
}

// After a member's end: another member follows only when the next bytes are the gzip magic.
util::Status GzipSource::startNextMember() {
  State& s = *state_;
  VT_TRY(fillInput(2));
  const auto* next = s.zs.next_in;
  if (s.zs.avail_in >= 2 && next[0] == 0x1f && next[1] == 0x8b) {
    int rc = inflateReset(&s.zs);
    if (rc != Z_OK) return util::Fail(zlibError(s.zs, rc));
    return {};
  }
  s.finished = true;
  return {};
}

// Fills `buf` unless the stream ends first: a caller that writes what it reads then writes
// in blocks of its own size, whatever sizes the compressed input arrives in.
util::Result<std::size_t> GzipSource::Read(std::span<char> buf) {
  State& s = *state_;
  if (s.finished || buf.empty()) return 0;
  s.zs.next_out = reinterpret_cast<Bytef*>(buf.data());
  s.zs.avail_out = static_cast<uInt>(std::min<std::size_t>(buf.size(), 1u << 30));
  const uInt room = s.zs.avail_out;
  for (;;) {
    if (s.zs.avail_out == 0) return std::size_t{room};
    if (s.zs.avail_in == 0) VT_TRY(fillInput(1));
    int rc = inflate(&s.zs, Z_NO_FLUSH);
    std::size_t produced = room - s.zs.avail_out;
    switch (rc) {
      case Z_STREAM_END:
        VT_TRY(startNextMember());
        if (s.finished) return produced;
        break;
      case Z_OK:
        break;
      case Z_BUF_ERROR:
        if (s.zs.avail_in == 0 && s.inputEnded) {
          // What came before the damage is given first; the next read reports it.
          if (produced > 0) return produced;
          return util::Fail("gzip: unexpected end of compressed data");
        }
        break;
      default:
        return util::Fail(zlibError(s.zs, rc));
    }
  }
}

}  // namespace archive
