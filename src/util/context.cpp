/*
 * Contexts form a tree of shared State nodes: each child keeps its parent alive and copies the
 * parent's deadline when created, while a parent holds only weak links to its children. Cancel
 * sets the flag, wakes WaitFor sleepers and walks down the live children.
 */
#include "util/context.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace util {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  std::atomic<bool> cancelled{false};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::weak_ptr<State>> children;

  // The children are swapped out under the lock and cancelled after it is released, so no two
  // nodes' mutexes are held at once.
  void cancel() {
    cancelled = true;
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->cancel();
    }
  }
};

namespace {

std::shared_ptr<Context::State> child_of(const std::shared_ptr<Context::State>& parent) {
  auto state = std::make_shared<Context::State>();
  state->parent = parent;
  state->deadline = parent->deadline;
  {
    std::lock_guard lock(parent->mu);
    parent->children.push_back(state);
  }
  // The child is registered before the parent's flag is read, so a concurrent cancel either finds
  // it in the list or has already set the flag that is read here.
  if (parent->cancelled) state->cancelled = true;
  return state;
}

}  // namespace

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithTimeout(Clock::duration timeout) const {
  auto state = child_of(state_);
  auto limit = Clock::now() + timeout;
  // A timeout that ends later than the inherited deadline leaves the inherited deadline in place.
  if (!state->deadline || limit < *state->deadline) state->deadline = limit;
  return Context(state);
}

Context Context::WithCancel() const { return Context(child_of(state_)); }

void Context::Cancel() const { state_->cancel(); }

bool Context::Done() const {
  if (state_->cancelled) return true;
  return state_->deadline && Clock::now() >= *state_->deadline;
}

std::optional<Context::Clock::time_point> Context::Deadline() const { return state_->deadline; }

std::optional<Error> Context::Err() const {
  if (state_->cancelled) return ErrCanceled();
  if (state_->deadline && Clock::now() >= *state_->deadline) return ErrDeadlineExceeded();
  return std::nullopt;
}

bool Context::WaitFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  // The wait is capped at the deadline, and only the cancel flag ends it earlier; Done() then
  // decides the result afresh.
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::unique_lock lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return state_->cancelled.load(); });
  lock.unlock();
  return Done();
}

const Error& ErrDeadlineExceeded() {
  static const Error err = Error::Sentinel("context deadline exceeded");
  return err;
}

const Error& ErrCanceled() {
  static const Error err = Error::Sentinel("context canceled");
  return err;
}

}  // namespace util
