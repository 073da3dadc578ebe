// Winsock, loaded from the system directory and started when the first loopback listener
// opens, so that runs without the sign-in callback never map ws2_32.dll (which brings user32
// and gdi32 along).
#pragma once

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "util/error.h"

namespace platform::win32 {

// The Winsock functions the loopback code uses, resolved once.
struct WinsockApi {
  decltype(&::WSAStartup) Startup = nullptr;
  decltype(&::WSAGetLastError) GetLastError = nullptr;
  decltype(&::WSASocketW) SocketW = nullptr;
  decltype(&::closesocket) CloseSocket = nullptr;
  decltype(&::ioctlsocket) IoctlSocket = nullptr;
  decltype(&::setsockopt) SetSockOpt = nullptr;
  decltype(&::bind) Bind = nullptr;
  decltype(&::listen) Listen = nullptr;
  decltype(&::getsockname) GetSockName = nullptr;
  decltype(&::connect) Connect = nullptr;
  decltype(&::accept) Accept = nullptr;
  decltype(&::select) Select = nullptr;
  decltype(&::recv) Recv = nullptr;
  decltype(&::send) Send = nullptr;
};

// The loaded and started library; the same result on every call. Fails with
// "cannot load ws2_32.dll: <reason>" or "WSAStartup: <reason>".
util::Result<const WinsockApi*> LoadWinsock();

// Whether `s` is in `set`: FD_ISSET without the function that macro calls in ws2_32.dll.
bool InFdSet(SOCKET s, const fd_set& set);

}  // namespace platform::win32
