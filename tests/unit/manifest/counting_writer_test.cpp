/*
 * Drives countingWriter through a Harness whose clock moves only when a test adds to now, so the
 * throttling of progress reports can be checked to the millisecond. Each report carries the
 * running total of bytes the destination accepted, and flush adds one more report of that total.
 */
#include "manifest/counting_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace manifest {
namespace {

using namespace std::chrono_literals;

// A writer over a clock that the test moves by hand.
struct Harness {
  countingWriter::Clock::time_point now{std::chrono::hours(1000)};
  std::string written;
  std::vector<int64_t> reports;
  bool failWrites = false;
  // When failWrites is set, every block fails with "disk full" and nothing is appended to written.
  Writer dst = [this](std::span<const char> block) -> util::Status {
    if (failWrites) return util::Fail("disk full");
    written.append(block.data(), block.size());
    return {};
  };
  // w is declared last because members are built in declaration order: dst must exist before it is
  // handed to w, and the lambdas read now and reports through this.
  countingWriter w{dst, [this](int64_t n) { reports.push_back(n); }, [this] { return now; }};
};

TEST(CountingWriter, ReportsFirstBlockThenAtMostEvery100msThenTheTotal) {
  Harness h;
  std::string block(1000, 'x');
  ASSERT_TRUE(h.w.Write(block));  // first block: at once
  h.now += 50ms;
  ASSERT_TRUE(h.w.Write(block));  // too soon
  h.now += 49ms;
  ASSERT_TRUE(h.w.Write(block));  // 99 ms after the last report: still too soon
  h.now += 1ms;
  // Reports fall at 0 ms (1000 bytes) and at 100 ms (4000 after four blocks); the fifth block at
  // 110 ms gives none, so flush supplies 5000.
  ASSERT_TRUE(h.w.Write(block));  // exactly 100 ms: reports
  h.now += 10ms;
  ASSERT_TRUE(h.w.Write(block));
  h.w.flush();
  EXPECT_EQ(h.reports, (std::vector<int64_t>{1000, 4000, 5000}));
  EXPECT_EQ(h.written.size(), 5000u);
}

TEST(CountingWriter, OneBlockReportsTheSameTotalTwice) {
  Harness h;
  ASSERT_TRUE(h.w.Write(std::string(7, 'y')));
  h.w.flush();
  // flush reports the total even when it equals the last report.
  EXPECT_EQ(h.reports, (std::vector<int64_t>{7, 7}));
}

TEST(CountingWriter, AFailedBlockIsNotCountedAndItsErrorComesBack) {
  Harness h;
  ASSERT_TRUE(h.w.Write(std::string(3, 'a')));
  h.failWrites = true;
  h.now += 1s;
  auto st = h.w.Write(std::string(5, 'b'));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk full");
  h.w.flush();
  // After 1 s the failing write still reports, but with the unchanged total 3, because the 5 bytes
  // were never accepted.
  EXPECT_EQ(h.reports, (std::vector<int64_t>{3, 3, 3}));
}

}  // namespace
}  // namespace manifest
