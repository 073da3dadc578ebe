#include <windows.h>

#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace platform::win32 {
namespace {

std::wstring tableMessage(HMODULE module, DWORD code, DWORD language) {
  wchar_t* buf = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
      (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD n =
      FormatMessageW(flags, module, code, language, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) LocalFree(buf);
  return text;
}

}  // namespace

std::string MessageText(void* module, unsigned long code) {
  // English where the system has it, so messages read the same on every installation;
  // otherwise the user's language.
  HMODULE from = static_cast<HMODULE>(module);
  std::wstring text = tableMessage(from, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = tableMessage(from, code, 0);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return Narrow(text);
}

std::string FillInserts(std::string_view text, std::string_view subject) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%' || i + 1 >= text.size() || !digit(text[i + 1]) || text[i + 1] == '0') {
      out += text[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && digit(text[end])) ++end;
    // A printf-style format after the number belongs to the insert: "%1!s!".
    if (end < text.size() && text[end] == '!') {
      if (size_t close = text.find('!', end + 1); close != std::string_view::npos) end = close + 1;
    }
    out += subject;
    i = end;
  }
  return out;
}

std::string ErrorText(unsigned long code, std::string_view subject) {
  std::string text = MessageText(nullptr, code);
  if (text.empty()) return "error " + std::to_string(code);
  if (text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  // The system's texts are read without their inserts filled (the arguments they expect are
  // not known here); the subject goes in afterwards, once the case of the first letter is set.
  return FillInserts(text, subject.empty() ? std::string_view("it") : subject);
}

bool IsNotExist(unsigned long code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

util::Error PathError(std::string_view op, std::string_view path, unsigned long code) {
  std::string message = std::string(op) + " " + std::string(path) + ": " + ErrorText(code, path);
  if (IsNotExist(code)) return util::Error::WithCause(std::move(message), ErrNotExist());
  return util::Error(std::move(message));
}

}  // namespace platform::win32
