// A cancellation signal with an optional deadline, passed to every operation that may
// block on the network. A derived context ends at the earlier of its own limit and its
// parent's end. Copies share state; cancelling a context cancels its descendants.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "util/error.h"

namespace util {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root context: never cancelled, no deadline.
  static Context Background();

  // A child that also ends `timeout` from now.
  Context WithTimeout(Clock::duration timeout) const;
  // A child that ends when Cancel() is called on it (or when the parent ends).
  Context WithCancel() const;

  void Cancel() const;

  // True once cancelled or past the deadline (own or an ancestor's).
  bool Done() const;
  // The earliest deadline along the chain, if any.
  std::optional<Clock::time_point> Deadline() const;
  // Why the context ended: "context canceled" or "context deadline exceeded"; empty while live.
  std::optional<Error> Err() const;

  // Sleeps until the context ends or `d` has passed; returns Done().
  bool WaitFor(Clock::duration d) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The error a context reports when its deadline passed; recognise with Is().
const Error& ErrDeadlineExceeded();
const Error& ErrCanceled();

}  // namespace util
