// What the POSIX and Win32 halves of the loopback server share with its common part.
#pragma once

#include "util/error.h"

namespace platform::loopback {

// "<op>: i/o timeout", with ErrLoopbackTimeout() in the chain.
util::Error TimeoutError(const char* op);
// "<op>: use of closed network connection", with ErrLoopbackInterrupted() in the chain.
util::Error InterruptedError(const char* op);

}  // namespace platform::loopback
