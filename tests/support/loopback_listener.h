// A listening TCP socket on 127.0.0.1 at a port the system chooses, for the tests' own servers.
#pragma once

namespace testsupport {

// The listening socket (close-on-exec) with `backlog`, and its port in `*port`; -1 on failure,
// with nothing left open.
int ListenOnLoopback(int backlog, int* port);

}  // namespace testsupport
