// The environment through the wide-character functions, so that values reach the program as
// UTF-8 whatever the system's ANSI code page is.
#include <windows.h>

#include "platform/env.h"
#include "platform/win32/os_error.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace platform {

std::optional<std::string> Getenv(const std::string& name) {
  const std::wstring wname = win32::Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // 0 means unset or empty; only the last error tells them apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::Narrow(value);
    }
    value.resize(n);  // n is the size needed, terminator included
  }
}

std::string GetenvOr(const std::string& name, std::string fallback) {
  auto value = Getenv(name);
  return value ? *value : fallback;
}

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  // A sequence of terminated strings, ended by an empty one.
  for (const wchar_t* p = block; *p != L'\0';) {
    std::wstring_view entry(p);
    out.push_back(win32::Narrow(entry));
    p += entry.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return out;
}

namespace {

// The profile directory from the profile API, loaded only when USERPROFILE is missing so
// that no start of the program pays for userenv.dll or advapi32.dll.
std::optional<std::string> profileDirectory() {
  auto userenv = win32::LoadSystemLibrary("userenv.dll");
  if (!userenv) return std::nullopt;
  auto advapi = win32::LoadSystemLibrary("advapi32.dll");
  if (!advapi) {
    FreeLibrary(*userenv);
    return std::nullopt;
  }
  BOOL(WINAPI * get)(HANDLE, LPWSTR, LPDWORD) = nullptr;
  decltype(&::OpenProcessToken) openToken = nullptr;
  win32::FunctionTable(*userenv).Resolve("GetUserProfileDirectoryW", get);
  win32::FunctionTable(*advapi).Resolve("OpenProcessToken", openToken);
  std::optional<std::string> dir;
  HANDLE token = nullptr;
  if (get != nullptr && openToken != nullptr &&
      openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    get(token, nullptr, &size);
    if (size > 0) {
      std::wstring buf(size, L'\0');
      if (get(token, buf.data(), &size)) {
        buf.resize(wcslen(buf.c_str()));
        if (!buf.empty()) dir = win32::Narrow(buf);
      }
    }
    CloseHandle(token);
  }
  FreeLibrary(*advapi);
  FreeLibrary(*userenv);
  return dir;
}

}  // namespace

util::Result<std::string> HomeDir() {
  if (auto home = Getenv("USERPROFILE"); home && !home->empty()) return *home;
  if (auto dir = profileDirectory()) return *dir;
  return util::Fail("%userprofile% is not defined");
}

std::string TempDir() {
  // GetTempPathW looks at TMP, TEMP and USERPROFILE, then the Windows directory.
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring dir(buf, n);
  // Without the trailing separator, except for a drive's root ("C:\").
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return win32::Narrow(dir);
}

}  // namespace platform
