// Running the per-module work of the update checks (`update`, `list --check-updates`) a few
// modules at a time. The work is almost all waiting for manifests to arrive, so checking
// modules side by side cuts the wait without changing what the commands print: callers keep
// each module's result apart and print them in name order afterwards.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/http.h"

namespace cli {

// How many modules are checked at once. A check takes about ceil(modules / this) round trips
// to the manifest host: 10 at once turns 100 modules at 100 ms an answer into about one
// second instead of ten. More would gain little for the numbers of modules people install,
// while each one more costs a connection to the host (and its TLS handshake), a thread (two
// on Windows) and up to 1 MiB of answer held in memory, and ten connections are still a
// modest load on one server (browsers open six per host). Every one of them keeps its
// connection for the next module.
inline constexpr size_t kModulesCheckedAtOnce = 10;
static_assert(kModulesCheckedAtOnce <= platform::http::kReusedConnections);

// Calls fn(0) ... fn(count - 1), at most `limit` of them at a time, and returns when all have
// returned. The calling thread takes part; the order in which calls run and finish is open.
// When no further thread can be started, the calls run on the threads there are.
void forEachConcurrently(size_t count, size_t limit, const std::function<void(size_t)>& fn);

}  // namespace cli
