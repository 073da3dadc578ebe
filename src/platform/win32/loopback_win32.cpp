// TCP on the IPv4 loopback address over Winsock. Waits use select() on the socket and on a
// wake-up socket: a UDP socket connected to itself that becomes readable, and stays so, once
// Interrupt has sent it one datagram. Winsock is loaded by the first Listen; the listener and
// its connections reach it through their shared state.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/loopback.h"
#include "platform/loopback_internal.h"
#include "platform/win32/os_error.h"
#include "platform/win32/winsock_api.h"

namespace platform {

struct LoopbackShared {
  explicit LoopbackShared(const win32::WinsockApi& api) : ws(api) {}
  ~LoopbackShared() {
    if (wake != INVALID_SOCKET) ws.CloseSocket(wake);
  }
  LoopbackShared(const LoopbackShared&) = delete;
  LoopbackShared& operator=(const LoopbackShared&) = delete;

  const win32::WinsockApi& ws;
  SOCKET wake = INVALID_SOCKET;
  std::atomic<bool> interrupted{false};
};

namespace {

// Network byte order (big-endian) from the host's and back; the same swap both ways.
template <class T>
T NetworkOrder(T value) {
  if constexpr (std::endian::native == std::endian::little) return std::byteswap(value);
  return value;
}

// A socket that no child process inherits (the sign-in flow starts a browser meanwhile).
SOCKET NewSocket(const win32::WinsockApi& ws, int type, int protocol) {
  return ws.SocketW(AF_INET, type, protocol, nullptr, 0,
                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool SetNonBlocking(const win32::WinsockApi& ws, SOCKET s) {
  u_long on = 1;
  return ws.IoctlSocket(s, FIONBIO, &on) == 0;
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = NetworkOrder<uint16_t>(port);
  addr.sin_addr.s_addr = NetworkOrder<uint32_t>(INADDR_LOOPBACK);
  return addr;
}

// The wake-up socket: UDP on 127.0.0.1, connected to its own address.
util::Result<SOCKET> NewWakeSocket(const win32::WinsockApi& ws) {
  SOCKET s = NewSocket(ws, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return util::Fail(win32::ErrorText(ws.GetLastError()));
  sockaddr_in addr = LoopbackAddress(0);
  int len = sizeof addr;
  if (ws.Bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ws.GetSockName(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ws.Connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !SetNonBlocking(ws, s)) {
    int err = ws.GetLastError();
    ws.CloseSocket(s);
    return util::Fail(win32::ErrorText(err));
  }
  return s;
}

enum class Ready { Yes, Timeout, Interrupted };

// Waits until `s` is readable (or writable), the deadline passes or the listener is
// interrupted.
util::Result<Ready> WaitFor(SOCKET s, bool write, const LoopbackShared& shared,
                            LoopbackClock::time_point deadline) {
  const win32::WinsockApi& ws = shared.ws;
  for (;;) {
    if (shared.interrupted) return Ready::Interrupted;
    auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - LoopbackClock::now());
    if (left.count() < 0) left = std::chrono::microseconds(0);
    // Waits are cut into slices of at most an hour; select's timeout is a long.
    left = std::min<std::chrono::microseconds>(left, std::chrono::hours(1));
    timeval tv;
    tv.tv_sec = static_cast<long>(left.count() / 1'000'000);
    tv.tv_usec = static_cast<long>(left.count() % 1'000'000);
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(shared.wake, &readable);
    FD_SET(s, write ? &writable : &readable);
    FD_SET(s, &failed);  // a failed connect or reset shows here on Windows
    int n = ws.Select(0, &readable, &writable, &failed, &tv);
    if (n == SOCKET_ERROR) {
      int err = ws.GetLastError();
      if (err == WSAEINTR) continue;
      return util::Fail("select: " + win32::ErrorText(err));
    }
    if (shared.interrupted || win32::InFdSet(shared.wake, readable)) return Ready::Interrupted;
    if (win32::InFdSet(s, readable) || win32::InFdSet(s, writable) || win32::InFdSet(s, failed))
      return Ready::Yes;
    if (LoopbackClock::now() >= deadline) return Ready::Timeout;
  }
}

SOCKET AsSocket(intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

// ---- LoopbackConn ----

void LoopbackConn::Close() {
  if (handle_ != kInvalid) shared_->ws.CloseSocket(AsSocket(handle_));
  handle_ = kInvalid;
}

util::Result<size_t> LoopbackConn::Read(char* buf, size_t max, LoopbackClock::time_point deadline) {
  if (handle_ == kInvalid || !shared_) return util::Fail(loopback::InterruptedError("read"));
  SOCKET s = AsSocket(handle_);
  const int want = static_cast<int>(std::min<size_t>(max, 1 << 30));
  for (;;) {
    VT_TRY_ASSIGN(Ready ready, WaitFor(s, false, *shared_, deadline));
    if (ready == Ready::Interrupted) return util::Fail(loopback::InterruptedError("read"));
    if (ready == Ready::Timeout) return util::Fail(loopback::TimeoutError("read"));
    int n = shared_->ws.Recv(s, buf, want, 0);
    if (n >= 0) return static_cast<size_t>(n);
    int err = shared_->ws.GetLastError();
    if (err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
    return util::Fail("read: " + win32::ErrorText(err));
  }
}

util::Status LoopbackConn::WriteAll(std::string_view data, LoopbackClock::time_point deadline) {
  if (handle_ == kInvalid || !shared_) return util::Fail(loopback::InterruptedError("write"));
  SOCKET s = AsSocket(handle_);
  while (!data.empty()) {
    VT_TRY_ASSIGN(Ready ready, WaitFor(s, true, *shared_, deadline));
    if (ready == Ready::Interrupted) return util::Fail(loopback::InterruptedError("write"));
    if (ready == Ready::Timeout) return util::Fail(loopback::TimeoutError("write"));
    int n = shared_->ws.Send(s, data.data(),
                             static_cast<int>(std::min<size_t>(data.size(), 1 << 30)), 0);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    int err = shared_->ws.GetLastError();
    if (err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
    return util::Fail("write: " + win32::ErrorText(err));
  }
  return {};
}

// ---- LoopbackListener ----

util::Result<LoopbackListener> LoopbackListener::Listen() {
  const std::string what = "listen tcp 127.0.0.1:0: ";
  auto loaded = win32::LoadWinsock();
  if (!loaded) return util::Fail(what + loaded.error().message());
  const win32::WinsockApi& ws = **loaded;
  auto shared = std::make_shared<LoopbackShared>(ws);
  auto wake = NewWakeSocket(ws);
  if (!wake) return util::Fail(what + wake.error().message());
  shared->wake = *wake;

  SOCKET s = NewSocket(ws, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return util::Fail(what + win32::ErrorText(ws.GetLastError()));
  auto fail = [&] {
    int err = ws.GetLastError();
    ws.CloseSocket(s);
    return util::Fail(what + win32::ErrorText(err));
  };
  // No other socket may bind the same port, even with SO_REUSEADDR, and so take over the
  // callback.
  BOOL exclusive = TRUE;
  if (ws.SetSockOpt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                    sizeof exclusive) != 0) {
    return fail();
  }
  sockaddr_in addr = LoopbackAddress(0);  // the system picks a free port
  if (ws.Bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail();
  if (ws.Listen(s, SOMAXCONN) != 0) return fail();
  int len = sizeof addr;
  if (ws.GetSockName(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail();
  if (!SetNonBlocking(ws, s)) return fail();

  LoopbackListener listener;
  listener.handle_ = static_cast<intptr_t>(s);
  listener.port_ = NetworkOrder<uint16_t>(addr.sin_port);
  listener.shared_ = std::move(shared);
  return listener;
}

void LoopbackListener::Close() {
  if (handle_ != -1) shared_->ws.CloseSocket(AsSocket(handle_));
  handle_ = -1;
}

void LoopbackListener::Interrupt() const {
  if (!shared_) return;
  shared_->interrupted = true;
  // The datagram is never read, so the wake-up socket stays readable for every later wait.
  char byte = 1;
  shared_->ws.Send(shared_->wake, &byte, 1, 0);
}

util::Result<std::optional<LoopbackConn>> LoopbackListener::Accept(
    std::chrono::milliseconds timeout) {
  if (handle_ == -1 || !shared_) return util::Fail(loopback::InterruptedError("accept"));
  SOCKET s = AsSocket(handle_);
  auto deadline = LoopbackClock::now() + timeout;
  for (;;) {
    VT_TRY_ASSIGN(Ready ready, WaitFor(s, false, *shared_, deadline));
    if (ready == Ready::Interrupted) return util::Fail(loopback::InterruptedError("accept"));
    if (ready == Ready::Timeout) return std::optional<LoopbackConn>();
    SOCKET conn = shared_->ws.Accept(s, nullptr, nullptr);
    if (conn != INVALID_SOCKET) {
      // An accepted socket takes the listener's non-blocking mode; inheritance is switched
      // off explicitly as well.
      SetHandleInformation(reinterpret_cast<HANDLE>(conn), HANDLE_FLAG_INHERIT, 0);
      SetNonBlocking(shared_->ws, conn);
      return std::optional<LoopbackConn>(LoopbackConn(static_cast<intptr_t>(conn), shared_));
    }
    // A connection that was reset before it was taken: wait again.
    int err = shared_->ws.GetLastError();
    if (err == WSAEWOULDBLOCK || err == WSAEINTR || err == WSAECONNRESET) continue;
    return util::Fail("accept: " + win32::ErrorText(err));
  }
}

}  // namespace platform
