#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/loopback.h"
#include "platform/loopback_internal.h"
#include "platform/posix/os_error.h"

namespace platform {

// The interrupt signal shared by a listener and its connections: a pipe whose read end
// becomes readable, and stays so, once one byte has been written to it.
struct LoopbackShared {
  int wake_read = -1;
  int wake_write = -1;
  ~LoopbackShared() {
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
  }
};

namespace {

// Milliseconds left until `deadline` for poll(), rounded up so that a wait never ends early.
int MillisUntil(LoopbackClock::time_point deadline) {
  auto left = deadline - LoopbackClock::now();
  if (left <= LoopbackClock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

enum class Ready { Yes, Timeout, Interrupted };

// Waits until `fd` is ready for `events`, the deadline passes or the shared pipe fires.
util::Result<Ready> WaitFor(int fd, short events, const LoopbackShared& shared,
                            LoopbackClock::time_point deadline) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {shared.wake_read, POLLIN, 0}};
    int n = ::poll(fds, 2, MillisUntil(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail("poll: " + posix::ErrorText(errno));
    }
    if (fds[1].revents != 0) return Ready::Interrupted;
    if (fds[0].revents != 0) return Ready::Yes;
    if (LoopbackClock::now() >= deadline) return Ready::Timeout;
  }
}

}  // namespace

// ---- LoopbackConn ----

void LoopbackConn::Close() {
  if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
}

util::Result<size_t> LoopbackConn::Read(char* buf, size_t max, LoopbackClock::time_point deadline) {
  if (handle_ == kInvalid || !shared_) return util::Fail(loopback::InterruptedError("read"));
  int fd = static_cast<int>(handle_);
  for (;;) {
    VT_TRY_ASSIGN(Ready ready, WaitFor(fd, POLLIN, *shared_, deadline));
    if (ready == Ready::Interrupted) return util::Fail(loopback::InterruptedError("read"));
    if (ready == Ready::Timeout) return util::Fail(loopback::TimeoutError("read"));
    ssize_t n = ::recv(fd, buf, max, MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return util::Fail("read: " + posix::ErrorText(errno));
  }
}

util::Status LoopbackConn::WriteAll(std::string_view data, LoopbackClock::time_point deadline) {
  if (handle_ == kInvalid || !shared_) return util::Fail(loopback::InterruptedError("write"));
  int fd = static_cast<int>(handle_);
  while (!data.empty()) {
    VT_TRY_ASSIGN(Ready ready, WaitFor(fd, POLLOUT, *shared_, deadline));
    if (ready == Ready::Interrupted) return util::Fail(loopback::InterruptedError("write"));
    if (ready == Ready::Timeout) return util::Fail(loopback::TimeoutError("write"));
    // MSG_NOSIGNAL: a peer that has gone away gives EPIPE instead of killing the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return util::Fail("write: " + posix::ErrorText(errno));
  }
  return {};
}

// ---- LoopbackListener ----

util::Result<LoopbackListener> LoopbackListener::Listen() {
  const std::string what = "listen tcp 127.0.0.1:0: ";
  auto shared = std::make_shared<LoopbackShared>();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return util::Fail(what + posix::ErrorText(errno));
  shared->wake_read = wake[0];
  shared->wake_write = wake[1];

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return util::Fail(what + posix::ErrorText(errno));
  auto fail = [&](int err) {
    ::close(fd);
    return util::Fail(what + posix::ErrorText(err));
  };
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;  // the system picks a free port
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(errno);
  if (::listen(fd, SOMAXCONN) != 0) return fail(errno);
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(errno);

  LoopbackListener listener;
  listener.handle_ = fd;
  listener.port_ = ntohs(addr.sin_port);
  listener.shared_ = std::move(shared);
  return listener;
}

void LoopbackListener::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

void LoopbackListener::Interrupt() const {
  if (!shared_) return;
  char byte = 1;
  // The pipe only needs to become readable; when it is already full it already is.
  ssize_t ignored = ::write(shared_->wake_write, &byte, 1);
  (void)ignored;
}

util::Result<std::optional<LoopbackConn>> LoopbackListener::Accept(
    std::chrono::milliseconds timeout) {
  if (handle_ < 0 || !shared_) return util::Fail(loopback::InterruptedError("accept"));
  int fd = static_cast<int>(handle_);
  auto deadline = LoopbackClock::now() + timeout;
  for (;;) {
    VT_TRY_ASSIGN(Ready ready, WaitFor(fd, POLLIN, *shared_, deadline));
    if (ready == Ready::Interrupted) return util::Fail(loopback::InterruptedError("accept"));
    if (ready == Ready::Timeout) return std::optional<LoopbackConn>();
    int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn >= 0) return std::optional<LoopbackConn>(LoopbackConn(conn, shared_));
    // A connection that was reset before it was taken, or a signal: wait again.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED ||
        errno == EPROTO)
      continue;
    // Out of descriptors and the like: report it; the caller decides whether to go on.
    return util::Fail("accept: " + posix::ErrorText(errno));
  }
}

}  // namespace platform
