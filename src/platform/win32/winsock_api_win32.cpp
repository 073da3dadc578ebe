// winsock2.h, which the header includes, must come before windows.h.
// clang-format off
#include "platform/win32/winsock_api.h"
// clang-format on

#include "platform/win32/os_error.h"
#include "platform/win32/system_library.h"

namespace platform::win32 {
namespace {

// Loads ws2_32.dll, resolves all fourteen entry points, checks them once through Finish, then
// starts Winsock 2.2. The library is freed only when startup fails.
util::Result<WinsockApi> Open() {
  VT_TRY_ASSIGN(HMODULE lib, LoadSystemLibrary("ws2_32.dll"));
  WinsockApi api;
  FunctionTable table(lib);
  table.Resolve("WSAStartup", api.Startup);
  table.Resolve("WSAGetLastError", api.GetLastError);
  table.Resolve("WSASocketW", api.SocketW);
  table.Resolve("closesocket", api.CloseSocket);
  table.Resolve("ioctlsocket", api.IoctlSocket);
  table.Resolve("setsockopt", api.SetSockOpt);
  table.Resolve("bind", api.Bind);
  table.Resolve("listen", api.Listen);
  table.Resolve("getsockname", api.GetSockName);
  table.Resolve("connect", api.Connect);
  table.Resolve("accept", api.Accept);
  table.Resolve("select", api.Select);
  table.Resolve("recv", api.Recv);
  table.Resolve("send", api.Send);
  VT_TRY(table.Finish("ws2_32.dll"));
  // Started once and kept, with the library, for the life of the process.
  WSADATA data;
  // WSAStartup reports failure through its return value, not WSAGetLastError, so that value is
  // turned into text directly.
  if (int err = api.Startup(MAKEWORD(2, 2), &data); err != 0) {
    FreeLibrary(lib);
    return util::Fail("WSAStartup: " + ErrorText(static_cast<unsigned long>(err)));
  }
  return api;
}

}  // namespace

util::Result<const WinsockApi*> LoadWinsock() {
  // A function-local static is initialised once, even under concurrent first calls; a failure is
  // kept and returned on every later call.
  static const util::Result<WinsockApi> loaded = Open();
  if (!loaded) return util::Fail(loaded.error());
  return &*loaded;
}

bool InFdSet(SOCKET s, const fd_set& set) {
  // Winsock's fd_set is a count plus an array of sockets, so a linear scan of the first fd_count
  // entries gives the same answer.
  for (u_int i = 0; i < set.fd_count; ++i) {
    if (set.fd_array[i] == s) return true;
  }
  return false;
}

}  // namespace platform::win32
