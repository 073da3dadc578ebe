/*
 * Hands out indices from one shared atomic counter to the calling thread and up to limit − 1
 * helper threads, each taking the next unclaimed index until count is passed.
 */
#include "cli/concurrent_checks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {

void forEachConcurrently(size_t count, size_t limit, const std::function<void(size_t)>& fn) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) fn(i);
  };
  std::vector<std::thread> helpers;
  // Zero work starts no helpers, and a limit of 0 acts as 1; for example, count 3 with limit 10
  // gives 3 threads.
  const size_t threads = std::min(count, std::max<size_t>(limit, 1));
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // out of threads: the ones started share the work
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace cli
