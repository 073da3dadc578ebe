#include <windows.h>

#include "platform/fs.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace platform::win32 {
namespace {

std::wstring systemMessage(DWORD code, DWORD language) {
  wchar_t* buf = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD n = FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) LocalFree(buf);
  return text;
}

}  // namespace

std::string ErrorText(unsigned long code) {
  // English where the system has it, so messages read the same on every installation;
  // otherwise the user's language.
  std::wstring text = systemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = systemMessage(code, 0);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  if (text[0] >= L'A' && text[0] <= L'Z' && !(text.size() > 1 && text[1] >= L'A' && text[1] <= L'Z')) {
    text[0] = static_cast<wchar_t>(text[0] - L'A' + L'a');
  }
  return Narrow(text);
}

bool IsNotExist(unsigned long code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

util::Error PathError(std::string_view op, std::string_view path, unsigned long code) {
  std::string message = std::string(op) + " " + std::string(path) + ": " + ErrorText(code);
  if (IsNotExist(code)) return util::Error::WithCause(std::move(message), ErrNotExist());
  return util::Error(std::move(message));
}

}  // namespace platform::win32
