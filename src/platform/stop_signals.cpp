#include "platform/stop_signals.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "platform/stop_signals_internal.h"

namespace platform {
namespace {

std::atomic<int> g_first{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler records through it");

struct registry {
  // The callbacks of the living StopSignals by id; the lock is held while they run, so that a
  // StopSignals is never destroyed under its running callback.
  std::mutex mu;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 0;

  // How many StopSignals live, and the hooks that go with it. A lock of its own: removing the
  // hooks may wait for the thread that runs the callbacks, which needs the other lock.
  std::mutex hooks_mu;
  int living = 0;
};

// Made on first use: a StopSignals may be made while static objects are still being built.
registry& theRegistry() {
  static registry r;
  return r;
}

}  // namespace

namespace stopsignals {

bool Record(int signal) {
  int none = 0;
  return g_first.compare_exchange_strong(none, signal);
}

int Recorded() { return g_first.load(); }

void RunCallbacks() {
  registry& r = theRegistry();
  std::lock_guard lock(r.mu);
  for (const auto& [id, callback] : r.callbacks) {
    if (callback) callback();
  }
}

}  // namespace stopsignals

StopSignals::StopSignals(std::function<void()> onStop) {
  registry& r = theRegistry();
  {
    std::lock_guard lock(r.mu);
    id_ = r.next_id++;
    r.callbacks.emplace(id_, std::move(onStop));
  }
  std::lock_guard lock(r.hooks_mu);
  if (r.living++ == 0) stopsignals::InstallHooks();
}

StopSignals::~StopSignals() {
  registry& r = theRegistry();
  {
    std::lock_guard lock(r.mu);
    r.callbacks.erase(id_);
  }
  std::lock_guard lock(r.hooks_mu);
  if (--r.living == 0) stopsignals::RemoveHooks();
}

int StopSignals::ExitStatus() {
  const int signal = g_first.load();
  return signal == 0 ? 0 : 128 + signal;
}

}  // namespace platform
