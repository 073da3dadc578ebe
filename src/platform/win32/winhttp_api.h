// WinHTTP, loaded from the system directory on the first HTTP request, so that runs without
// network traffic (module dispatch with a valid session) never map the library.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "util/error.h"

namespace platform::http {

// The few WinHTTP functions the client uses, resolved once.
struct WinHttpApi {
  HMODULE module = nullptr;
  decltype(&::WinHttpOpen) Open = nullptr;
  decltype(&::WinHttpConnect) Connect = nullptr;
  decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&::WinHttpSetOption) SetOption = nullptr;
  decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&::WinHttpAddRequestHeaders) AddRequestHeaders = nullptr;
  decltype(&::WinHttpSendRequest) SendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable = nullptr;
  decltype(&::WinHttpReadData) ReadData = nullptr;
  decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
};

// The loaded library; the same result on every call. Fails with
// "vantrel: cannot load winhttp.dll: <reason>".
util::Result<const WinHttpApi*> LoadWinHttp();

// The system's text for a WinHTTP, Winsock or Win32 error code, without the trailing period
// and line break; where the system has none, a text of our own (or "error") and the code.
std::string WinHttpErrorText(DWORD code);

}  // namespace platform::http
