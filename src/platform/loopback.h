// TCP on the IPv4 loopback address for the sign-in callback: a listener on 127.0.0.1 with a
// system-chosen port, and the connections it accepts. Every wait has a deadline, and one
// call (Interrupt) ends every wait on the listener and on its connections at once, so a
// server built on this can always be stopped promptly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace platform {

using LoopbackClock = std::chrono::steady_clock;

// The cause of a read or write that gave up because its deadline passed; recognise with
// util::Is.
const util::Error& ErrLoopbackTimeout();
// The cause of a wait that ended because the listener was interrupted.
const util::Error& ErrLoopbackInterrupted();

struct LoopbackShared;

// One accepted connection. Owned by one thread at a time; closed by the destructor.
class LoopbackConn {
 public:
  LoopbackConn() = default;
  LoopbackConn(LoopbackConn&& other) noexcept;
  LoopbackConn& operator=(LoopbackConn&& other) noexcept;
  LoopbackConn(const LoopbackConn&) = delete;
  LoopbackConn& operator=(const LoopbackConn&) = delete;
  ~LoopbackConn();

  // Reads at most `max` bytes into `buf`, waiting until some arrive, the peer closes the
  // connection (result 0), `deadline` passes (ErrLoopbackTimeout) or the listener is
  // interrupted (ErrLoopbackInterrupted).
  util::Result<size_t> Read(char* buf, size_t max, LoopbackClock::time_point deadline);
  // Writes all of `data` under the same rules.
  util::Status WriteAll(std::string_view data, LoopbackClock::time_point deadline);
  void Close();

 private:
  friend class LoopbackListener;
  LoopbackConn(intptr_t handle, std::shared_ptr<LoopbackShared> shared)
      : handle_(handle), shared_(std::move(shared)) {}

  static constexpr intptr_t kInvalid = -1;
  intptr_t handle_ = kInvalid;  // a descriptor on POSIX, a SOCKET on Windows
  std::shared_ptr<LoopbackShared> shared_;
};

// A listening socket bound to 127.0.0.1 only (never another address), on a port the system
// chose. Closed by the destructor.
class LoopbackListener {
 public:
  // Opens the listener. Errors carry the system's reason, e.g. "listen tcp 127.0.0.1:0: ...".
  static util::Result<LoopbackListener> Listen();

  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  uint16_t port() const { return port_; }

  // Waits until a connection arrives (returned), `timeout` passes (nothing returned) or the
  // listener is interrupted (ErrLoopbackInterrupted).
  util::Result<std::optional<LoopbackConn>> Accept(std::chrono::milliseconds timeout);

  // Ends, at once and for good, every wait in Accept and in the Read and WriteAll of every
  // connection this listener accepted. Safe to call from any thread, any number of times.
  void Interrupt() const;

  // Stops listening: the port is free again once this returns.
  void Close();

 private:
  intptr_t handle_ = -1;
  uint16_t port_ = 0;
  std::shared_ptr<LoopbackShared> shared_;
};

}  // namespace platform
