// The blocking WinHTTP calls of one request, run on a thread of their own so that the
// request's thread can stop waiting the moment its context ends.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "util/context.h"

namespace platform::http {

// Runs the blocking WinHTTP calls of one request (send and receive, reads) on a thread of
// its own, while the request's thread waits for each call or for the end of the context,
// whichever comes first. When the context ends first the call is abandoned: the caller closes
// the request handle, which makes WinHTTP give the call up where it can, and returns at once;
// the worker finishes the call on its own and touches nothing but the state it shares.
class Worker {
 public:
  // What the worker and the request's thread share; it lives as long as either needs it.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::function<BOOL()> job;  // set by Call, taken by the worker
    bool done = false;
    BOOL ok = FALSE;
    DWORD error = 0;
    bool stop = false;
    // Buffers the calls read from and write into, alive until the last call has returned.
    std::string send_body;
    std::string read_buffer;
    DWORD read_count = 0;
  };

  explicit Worker(const util::Context& ctx);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

  Shared& shared() { return *shared_; }

  // Runs `job` on the worker: its result and GetLastError's value on the worker, or nothing
  // when the context ended first.
  std::optional<std::pair<bool, DWORD>> Call(std::function<BOOL()> job);

 private:
  static void Loop(Shared& s);

  const util::Context& ctx_;
  bool abandoned_ = false;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;  // last: starts once the shared state exists
};

}  // namespace platform::http
