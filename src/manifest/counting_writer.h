// The writer that sits between a download and its destination to report progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "manifest/manifest.h"

namespace manifest {

class countingWriter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kThrottle = std::chrono::milliseconds(100);

  // `now` is the clock read on every write (a seam for tests).
  countingWriter(const Writer& w, ProgressFunc fn,
                 std::function<Clock::time_point()> now = Clock::now);

  // Passes the block on, counts it when it was taken, and reports the count when no report
  // was made yet or the last one is at least kThrottle old.
  util::Status Write(std::span<const char> block);
  // Reports the count once more, whatever happened before.
  void flush();

  int64_t count() const { return n_; }

 private:
  const Writer& w_;
  ProgressFunc fn_;
  int64_t n_ = 0;
  std::optional<Clock::time_point> last_;  // none: the next write reports at once
  std::function<Clock::time_point()> now_;
};

}  // namespace manifest
