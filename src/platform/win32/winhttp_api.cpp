#include <winsock2.h>

#include "platform/win32/winhttp_api.h"

#include <mutex>
#include <optional>

namespace platform::http {
namespace {

// The text of `code` from `module`'s message table (nullptr: the system's), or "".
std::string MessageText(HMODULE module, DWORD code) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                           nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr,
                                   nullptr);
    text.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), size, nullptr,
                        nullptr);
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// The texts of the errors a request most often ends with, for systems whose winhttp.dll has
// no message table (Wine's).
const char* KnownText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "The operation was canceled";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "The date in the certificate is invalid or has expired";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "The host name in the certificate is invalid or does not match";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "A certificate chain was issued by an authority that is not trusted";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "A security error occurred";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "An error occurred in the secure channel support";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return "The size of the response headers exceeds the limit";
    case WSAETIMEDOUT:
      return "The connection timed out";
    case WSAECONNRESET:
      return "The connection was reset by the server";
    case WSAECONNREFUSED:
      return "The connection was refused";
    default:
      return nullptr;
  }
}

template <class Fn>
void Resolve(HMODULE lib, const char* name, Fn& out, std::string& missing) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
  if (out == nullptr && missing.empty()) missing = name;
}

util::Result<WinHttpApi> Open() {
  // Only the copy in the system directory: never one planted beside the executable or in
  // the working directory.
  HMODULE lib = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (lib == nullptr) {
    return util::Fail("vantrel: cannot load winhttp.dll: " + WinHttpErrorText(GetLastError()));
  }
  WinHttpApi api;
  api.module = lib;
  std::string missing;
  Resolve(lib, "WinHttpOpen", api.Open, missing);
  Resolve(lib, "WinHttpConnect", api.Connect, missing);
  Resolve(lib, "WinHttpOpenRequest", api.OpenRequest, missing);
  Resolve(lib, "WinHttpSetOption", api.SetOption, missing);
  Resolve(lib, "WinHttpSetTimeouts", api.SetTimeouts, missing);
  Resolve(lib, "WinHttpAddRequestHeaders", api.AddRequestHeaders, missing);
  Resolve(lib, "WinHttpSendRequest", api.SendRequest, missing);
  Resolve(lib, "WinHttpReceiveResponse", api.ReceiveResponse, missing);
  Resolve(lib, "WinHttpQueryHeaders", api.QueryHeaders, missing);
  Resolve(lib, "WinHttpQueryDataAvailable", api.QueryDataAvailable, missing);
  Resolve(lib, "WinHttpReadData", api.ReadData, missing);
  Resolve(lib, "WinHttpCloseHandle", api.CloseHandle, missing);
  if (!missing.empty()) {
    FreeLibrary(lib);
    return util::Fail("vantrel: cannot load winhttp.dll: function " + missing + " not found");
  }
  // The library stays loaded for the life of the process.
  return api;
}

}  // namespace

util::Result<const WinHttpApi*> LoadWinHttp() {
  static std::once_flag once;
  static std::optional<util::Result<WinHttpApi>> loaded;
  std::call_once(once, [] { loaded.emplace(Open()); });
  if (!*loaded) return util::Fail(loaded->error());
  return &**loaded;
}

std::string WinHttpErrorText(DWORD code) {
  std::string text;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    // WinHTTP's own codes live in its message table, not the system's.
    if (HMODULE module = GetModuleHandleW(L"winhttp.dll")) text = MessageText(module, code);
  }
  if (text.empty()) text = MessageText(nullptr, code);
  if (text.empty()) {
    const char* known = KnownText(code);
    text = known != nullptr ? known : "error";
    text += " (" + std::to_string(code) + ")";
  }
  return text;
}

}  // namespace platform::http
