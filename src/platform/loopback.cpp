// The parts of the loopback server that do not depend on the system's sockets.
#include "platform/loopback.h"

#include <string>
#include <utility>

#include "platform/loopback_internal.h"

namespace platform {

// A function-local static is built once, on the first call, and that initialisation is
// thread-safe. Every call therefore returns a reference to the same sentinel object, which
// util::Is recognises in a chain.
const util::Error& ErrLoopbackTimeout() {
  static const util::Error err = util::Error::Sentinel("i/o timeout");
  return err;
}

const util::Error& ErrLoopbackInterrupted() {
  static const util::Error err = util::Error::Sentinel("use of closed network connection");
  return err;
}

namespace loopback {

// For example, TimeoutError("read") gives "read: i/o timeout", with ErrLoopbackTimeout() kept as
// the cause.
util::Error TimeoutError(const char* op) {
  return util::Error::Wrap(std::string(op) + ": ", ErrLoopbackTimeout());
}

util::Error InterruptedError(const char* op) {
  return util::Error::Wrap(std::string(op) + ": ", ErrLoopbackInterrupted());
}

}  // namespace loopback

// The source is left with kInvalid and an empty shared_, so it no longer refers to the socket, and
// its destructor's Close has nothing to give up.
LoopbackConn::LoopbackConn(LoopbackConn&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)), shared_(std::move(other.shared_)) {}

LoopbackConn& LoopbackConn::operator=(LoopbackConn&& other) noexcept {
  if (this != &other) {
    // The target's own socket is closed before it takes the other's; otherwise that socket would
    // be overwritten while still open.
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

LoopbackConn::~LoopbackConn() { Close(); }

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      port_(std::exchange(other.port_, 0)),
      shared_(std::move(other.shared_)) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    // As with LoopbackConn, the current listener is closed first, so its port is freed rather than
    // leaked.
    Close();
    handle_ = std::exchange(other.handle_, -1);
    port_ = std::exchange(other.port_, 0);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { Close(); }

}  // namespace platform
