// winsock2.h must come before windows.h, which the header includes.
// clang-format off
#include <winsock2.h>
#include "platform/win32/winhttp_api.h"
// clang-format on

#include <mutex>
#include <optional>

#include "platform/win32/os_error.h"
#include "platform/win32/system_library.h"

namespace platform::http {
namespace {

// The texts of the errors a request most often ends with, for systems whose winhttp.dll has
// no message table (Wine's).
const char* KnownText(DWORD code) {
  // Any code not listed gives nullptr, which WinHttpErrorText turns into the word "error" before
  // the code is appended.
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

// Maps winhttp.dll through the system-directory loader and fills each of the twelve function
// pointers through the table. Finish is checked once, after every Resolve call, and decides
// whether the struct is returned; its error, like the loader's, gets the "vantrel: " prefix.
util::Result<WinHttpApi> Open() {
  auto lib = win32::LoadSystemLibrary("winhttp.dll");
  if (!lib) return util::Fail("vantrel: " + lib.error().message());
  WinHttpApi api;
  api.module = *lib;
  win32::FunctionTable table(*lib);
  table.Resolve("WinHttpOpen", api.Open);
  table.Resolve("WinHttpConnect", api.Connect);
  table.Resolve("WinHttpOpenRequest", api.OpenRequest);
  table.Resolve("WinHttpSetOption", api.SetOption);
  table.Resolve("WinHttpSetTimeouts", api.SetTimeouts);
  table.Resolve("WinHttpAddRequestHeaders", api.AddRequestHeaders);
  table.Resolve("WinHttpSendRequest", api.SendRequest);
  table.Resolve("WinHttpReceiveResponse", api.ReceiveResponse);
  table.Resolve("WinHttpQueryHeaders", api.QueryHeaders);
  table.Resolve("WinHttpQueryDataAvailable", api.QueryDataAvailable);
  table.Resolve("WinHttpReadData", api.ReadData);
  table.Resolve("WinHttpCloseHandle", api.CloseHandle);
  if (auto found = table.Finish("winhttp.dll"); !found)
    return util::Fail("vantrel: " + found.error().message());
  // The library stays loaded for the life of the process.
  return api;
}

}  // namespace

// call_once runs Open exactly once, even when the first callers arrive together. The result is
// kept whether it succeeded or failed, so a failed load is reported again on every later call and
// never retried. The returned pointer points into the static and stays valid for the life of the
// process.
util::Result<const WinHttpApi*> LoadWinHttp() {
  static std::once_flag once;
  static std::optional<util::Result<WinHttpApi>> loaded;
  std::call_once(once, [] { loaded.emplace(Open()); });
  // The stored error is copied out and the stored result stays in place for later callers.
  if (!*loaded) return util::Fail(loaded->error());
  return &**loaded;
}

// Tries sources in order until one gives text: WinHTTP's table, then the system table, then the
// fixed list, then the bare word. Only the last two get the code appended, so a timeout on a
// system with no tables reads "The operation timed out (" followed by the number and ")".
std::string WinHttpErrorText(DWORD code) {
  std::string text;
  // GetModuleHandleW only finds a module that is already mapped and never loads one; when WinHTTP
  // is not loaded, the system table is tried next.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    // WinHTTP's own codes live in its message table, not the system's.
    if (HMODULE module = GetModuleHandleW(L"winhttp.dll")) text = win32::MessageText(module, code);
  }
  // A null module asks the system's own table, which holds Winsock and general Win32 codes.
  if (text.empty()) text = win32::MessageText(nullptr, code);
  if (text.empty()) {
    const char* known = KnownText(code);
    text = known != nullptr ? known : "error";
    text += " (" + std::to_string(code) + ")";
  }
  return text;
}

}  // namespace platform::http
