/*
 * Exercises platform::FileLock, an exclusive lock on a file path. Acquire blocks until the lock is
 * free or its context ends. TryExisting answers at once: an empty optional when another holder has
 * the lock, and an ErrNotExist error when the file is missing. The tests cover exclusion between
 * holders in one process, by two threads and by eight, a wait ended by timeout or by cancel, and
 * the errors for missing files and directories.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

TEST(FileLockTest, OneHolderAtATimeAlsoWithinOneProcess) {
  TempDir tmp;
  const std::string path = tmp.file("x.lock");
  auto first = platform::FileLock::Acquire(util::Context::Background(), path);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->held());

  // On a held lock, TryExisting still succeeds; the outer result fails only on errors, and the
  // empty inner optional means "taken".
  auto second = platform::FileLock::TryExisting(path);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(second->has_value()) << "taken twice";

  // A waiter gets it once the holder lets go, not before.
  std::atomic<bool> released{false}, gotIt{false};
  std::thread waiter([&] {
    auto lock = platform::FileLock::Acquire(util::Context::Background(), path);
    EXPECT_TRUE(lock);
    EXPECT_TRUE(released.load()) << "the lock was taken while held";
    gotIt = true;
  });
  // The 200 ms pause gives the waiter time to take the lock if exclusion were broken, so gotIt
  // must still be false afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(gotIt.load());
  released = true;
  first->Release();
  waiter.join();
  EXPECT_TRUE(gotIt.load());

  auto free = platform::FileLock::TryExisting(path);
  ASSERT_TRUE(free);
  EXPECT_TRUE(free->has_value());
}

TEST(FileLockTest, AWaitEndsWithItsContext) {
  TempDir tmp;
  const std::string path = tmp.file("x.lock");
  auto held = platform::FileLock::Acquire(util::Context::Background(), path);
  ASSERT_TRUE(held);

  // A 100 ms deadline while the lock is held. The error reads "lock <path>: " followed by the
  // context's own message, and still matches ErrDeadlineExceeded.
  auto limited = platform::FileLock::Acquire(
      util::Context::Background().WithTimeout(std::chrono::milliseconds(100)), path);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message(), "lock " + path + ": context deadline exceeded");
  EXPECT_TRUE(util::Is(limited.error(), util::ErrDeadlineExceeded()));

  const util::Context cancelled = util::Context::Background().WithCancel();
  // The cancel comes from another thread 100 ms later, while Acquire is already blocked, so this
  // checks that a wait in progress ends.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancelled.Cancel();
  });
  auto stopped = platform::FileLock::Acquire(cancelled, path);
  canceller.join();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(util::Is(stopped.error(), util::ErrCanceled()));
}

TEST(FileLockTest, MissingFilesAndDirectories) {
  TempDir tmp;
  auto missing = platform::FileLock::TryExisting(tmp.file("none.lock"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), platform::ErrNotExist())) << missing.error().message();

  // Acquire does not create missing parent directories; the failure is reported as ErrNotExist,
  // the same as a missing file.
  auto noDir = platform::FileLock::Acquire(util::Context::Background(), tmp.file("no/dir/x.lock"));
  ASSERT_FALSE(noDir);
  EXPECT_TRUE(util::Is(noDir.error(), platform::ErrNotExist())) << noDir.error().message();
}

TEST(FileLockTest, ManyThreadsTakeTurns) {
  TempDir tmp;
  const std::string path = tmp.file("x.lock");
  // inside counts the threads holding the lock right now and most keeps the highest count seen.
  // With 8 threads doing 5 turns each, there must be 40 turns and most must stay 1.
  std::atomic<int> inside{0}, most{0}, turns{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto lock = platform::FileLock::Acquire(util::Context::Background(), path);
        ASSERT_TRUE(lock) << lock.error().message();
        const int now = ++inside;
        most = std::max(most.load(), now);
        // Sleeping while holding the lock widens the window in which a second holder would show up
        // as inside reaching 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --inside;
        ++turns;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(turns.load(), 40);
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
