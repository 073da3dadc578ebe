#include "manifest/counting_writer.h"

#include <utility>

namespace manifest {

countingWriter::countingWriter(const Writer& w, ProgressFunc fn,
                               std::function<Clock::time_point()> now)
    : w_(w), fn_(std::move(fn)), now_(std::move(now)) {}

util::Status countingWriter::Write(std::span<const char> block) {
  util::Status written = w_(block);
  // A destination takes a block whole or fails; a failed block is not counted.
  if (written) n_ += static_cast<int64_t>(block.size());
  Clock::time_point t = now_();
  if (!last_ || t - *last_ >= kThrottle) {
    last_ = t;
    fn_(n_);
  }
  return written;
}

void countingWriter::flush() { fn_(n_); }

}  // namespace manifest
