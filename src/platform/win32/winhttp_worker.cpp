#include "platform/win32/winhttp_worker.h"

#include <chrono>

namespace platform::http {

Worker::Worker(const util::Context& ctx)
    : ctx_(ctx), shared_(std::make_shared<Shared>()), thread_([s = shared_] { Loop(*s); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stop = true;
  }
  shared_->cv.notify_all();
  // An abandoned call may still be blocked; its thread finishes on its own.
  if (abandoned_) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

std::optional<std::pair<bool, DWORD>> Worker::Call(std::function<BOOL()> job) {
  std::unique_lock lock(shared_->mu);
  shared_->job = std::move(job);
  shared_->done = false;
  shared_->cv.notify_all();
  while (!shared_->done) {
    if (ctx_.Done()) {
      abandoned_ = true;
      return std::nullopt;
    }
    // Cancellation has no notification of its own; it is seen within one interval. A
    // deadline is met exactly.
    auto until = util::Context::Clock::now() + std::chrono::milliseconds(20);
    if (auto deadline = ctx_.Deadline(); deadline && *deadline < until) until = *deadline;
    shared_->cv.wait_until(lock, until);
  }
  return std::pair<bool, DWORD>(shared_->ok != FALSE, shared_->error);
}

void Worker::Loop(Shared& s) {
  std::unique_lock lock(s.mu);
  for (;;) {
    s.cv.wait(lock, [&] { return s.stop || s.job; });
    if (!s.job) return;
    auto job = std::exchange(s.job, nullptr);
    lock.unlock();
    const BOOL ok = job();
    const DWORD err = ok ? 0 : GetLastError();
    lock.lock();
    s.ok = ok;
    s.error = err;
    s.done = true;
    s.cv.notify_all();
  }
}

}  // namespace platform::http
