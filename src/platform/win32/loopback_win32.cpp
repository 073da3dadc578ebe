// TCP on the IPv4 loopback address over Winsock (not yet implemented: Listen fails).
#include <utility>

#include "platform/loopback.h"

namespace platform {

struct LoopbackShared {};

const util::Error& ErrLoopbackTimeout() {
  static const util::Error err = util::Error::Sentinel("i/o timeout");
  return err;
}

const util::Error& ErrLoopbackInterrupted() {
  static const util::Error err = util::Error::Sentinel("use of closed network connection");
  return err;
}

LoopbackConn::LoopbackConn(LoopbackConn&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)), shared_(std::move(other.shared_)) {}
LoopbackConn& LoopbackConn::operator=(LoopbackConn&& other) noexcept {
  handle_ = std::exchange(other.handle_, kInvalid);
  shared_ = std::move(other.shared_);
  return *this;
}
LoopbackConn::~LoopbackConn() = default;
void LoopbackConn::Close() { handle_ = kInvalid; }
util::Result<size_t> LoopbackConn::Read(char*, size_t, LoopbackClock::time_point) {
  return util::Fail(util::Error::Wrap("read: ", ErrLoopbackInterrupted()));
}
util::Status LoopbackConn::WriteAll(std::string_view, LoopbackClock::time_point) {
  return util::Fail(util::Error::Wrap("write: ", ErrLoopbackInterrupted()));
}

util::Result<LoopbackListener> LoopbackListener::Listen() {
  return util::Fail("listen tcp 127.0.0.1:0: not available in this build");
}
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      port_(std::exchange(other.port_, 0)),
      shared_(std::move(other.shared_)) {}
LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  handle_ = std::exchange(other.handle_, -1);
  port_ = std::exchange(other.port_, 0);
  shared_ = std::move(other.shared_);
  return *this;
}
LoopbackListener::~LoopbackListener() = default;
void LoopbackListener::Interrupt() const {}
void LoopbackListener::Close() { handle_ = -1; }
util::Result<std::optional<LoopbackConn>> LoopbackListener::Accept(std::chrono::milliseconds) {
  return util::Fail(util::Error::Wrap("accept: ", ErrLoopbackInterrupted()));
}

}  // namespace platform
