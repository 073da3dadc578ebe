#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/posix/os_error.h"

namespace platform {

bool IsTerminal(FILE* f) {
  if (f == nullptr) return false;
  int fd = fileno(f);
  return fd >= 0 && isatty(fd) == 1;
}

std::optional<int> ConsoleWidth(FILE* f) {
  if (f == nullptr) return std::nullopt;
  int fd = fileno(f);
  if (fd < 0) return std::nullopt;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return static_cast<int>(ws.ws_col);
}

util::Result<std::function<util::Status()>> EnableVirtualTerminal(FILE*) {
  return std::function<util::Status()>([]() -> util::Status { return {}; });
}

bool ConsoleHasNativeTrueColor() { return false; }

bool StartedFromExplorer() { return false; }

struct RawInput::Impl {
  int fd = STDIN_FILENO;
  termios saved{};
};

RawInput::RawInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

util::Result<std::unique_ptr<RawInput>> RawInput::Enable() {
  auto impl = std::make_unique<Impl>();
  if (isatty(impl->fd) != 1) return util::Fail("standard input is not a terminal");
  // A job in the background must not touch the terminal's mode: the attempt would stop it.
  if (tcgetpgrp(impl->fd) != getpgrp()) return util::Fail("not the terminal's foreground job");
  if (tcgetattr(impl->fd, &impl->saved) != 0) {
    return util::Fail("read terminal mode: " + posix::ErrorText(errno));
  }
  termios raw = impl->saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Output processing (OPOST: "\n" -> "\r\n") stays on, so lines written meanwhile still
  // start at the left edge.
  if (tcsetattr(impl->fd, TCSANOW, &raw) != 0) {
    return util::Fail("set raw terminal mode: " + posix::ErrorText(errno));
  }
  return std::unique_ptr<RawInput>(new RawInput(std::move(impl)));
}

RawInput::~RawInput() {
  // TCSAFLUSH drops keys typed meanwhile instead of handing them to the shell afterwards.
  tcsetattr(impl_->fd, TCSAFLUSH, &impl_->saved);
}

std::string RawInput::Read(std::chrono::milliseconds timeout) {
  std::string out;
  pollfd pfd{impl_->fd, POLLIN, 0};
  int wait_ms = static_cast<int>(timeout.count());
  while (true) {
    int n = poll(&pfd, 1, wait_ms);
    if (n < 0 && errno == EINTR) break;
    if (n <= 0 || !(pfd.revents & POLLIN)) break;
    char buf[256];
    ssize_t got = read(impl_->fd, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
    wait_ms = 0;  // take what is there already, never wait twice
  }
  return out;
}

}  // namespace platform
