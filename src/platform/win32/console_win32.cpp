// Console services on the Windows console API: detection (consoles and the pipes of
// Cygwin/MSYS terminals), width, virtual-terminal output, raw key input and the check for a
// start from Explorer.
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/win32/std_handle.h"
#include "platform/win32/utf16.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace platform {
namespace {

// Cygwin and MSYS terminals (mintty and the like) give their programs named pipes such as
// "\msys-1888ae32e00d56aa-pty0-to-master" or "\cygwin-e022582115c10879-pty3-from-master".
bool isPtyPipeName(std::wstring_view name) {
  for (std::wstring_view prefix :
       {std::wstring_view(L"\\msys-"), std::wstring_view(L"\\cygwin-")}) {
    if (!name.starts_with(prefix)) continue;
    name.remove_prefix(prefix.size());
    const size_t dash = name.find(L'-');
    if (dash == 0 || dash == std::wstring_view::npos) return false;  // the installation's key
    name.remove_prefix(dash + 1);
    if (!name.starts_with(L"pty")) return false;
    name.remove_prefix(3);
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= L'0' && name[digits] <= L'9') ++digits;
    if (digits == 0) return false;
    name.remove_prefix(digits);
    return name.starts_with(L"-");
  }
  return false;
}

bool isPtyPipe(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_PIPE) return false;
  // FILE_NAME_INFO: a length in bytes and the name, not terminated.
  alignas(FILE_NAME_INFO) unsigned char buf[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buf);
  if (!GetFileInformationByHandleEx(h, FileNameInfo, info, sizeof buf)) return false;
  return isPtyPipeName(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

// Output modes switched on by EnableVirtualTerminal, put back when the process exits so the
// console is left as it was found.
std::mutex g_modes_mu;
std::vector<std::pair<HANDLE, DWORD>> g_saved_modes;

void restoreOutputModes() {
  std::lock_guard lock(g_modes_mu);
  for (auto it = g_saved_modes.rbegin(); it != g_saved_modes.rend(); ++it)
    SetConsoleMode(it->first, it->second);
  g_saved_modes.clear();
}

void rememberOutputMode(HANDLE h, DWORD mode) {
  std::lock_guard lock(g_modes_mu);
  for (const auto& saved : g_saved_modes) {
    if (saved.first == h) return;
  }
  if (g_saved_modes.empty()) std::atexit(restoreOutputModes);
  g_saved_modes.emplace_back(h, mode);
}

}  // namespace

bool IsTerminal(FILE* f) {
  HANDLE h = win32::StreamHandle(f);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  return win32::IsConsoleHandle(h) || isPtyPipe(h);
}

std::optional<int> ConsoleWidth(FILE* f) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(win32::StreamHandle(f), &info)) return std::nullopt;
  return static_cast<int>(info.srWindow.Right - info.srWindow.Left + 1);
}

util::Result<std::function<util::Status()>> EnableVirtualTerminal(FILE* f) {
  auto nothing = std::function<util::Status()>([]() -> util::Status { return {}; });
  HANDLE h = win32::StreamHandle(f);
  DWORD mode = 0;
  // Not a console (a Cygwin/MSYS terminal interprets escape sequences itself), or already on.
  if (!GetConsoleMode(h, &mode)) return nothing;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return nothing;
  if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return util::Fail("the console does not interpret escape sequences");
  }
  rememberOutputMode(h, mode);
  return std::function<util::Status()>([h, mode]() -> util::Status {
    if (!SetConsoleMode(h, mode)) return util::Fail("restoring the console mode failed");
    return {};
  });
}

// The console shows 24-bit colour once virtual-terminal processing is on (and a console
// without it gets plain output anyway).
bool ConsoleHasNativeTrueColor() { return true; }

bool StartedFromExplorer() {
  // A console opened for this process alone: nobody started it from a shell, whose process
  // would share the console.
  DWORD pids[2];
  if (GetConsoleProcessList(pids, 2) != 1) return false;
  // Output sent to a pipe or a file was asked for by whoever started the program (a script, a
  // scheduled task, an editor capturing it): no window is about to close on a reader.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

struct RawInput::Impl {
  HANDLE in = INVALID_HANDLE_VALUE;
  DWORD saved = 0;
  wchar_t pending_high = 0;  // the first half of a surrogate pair whose second half is still due
};

RawInput::RawInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

util::Result<std::unique_ptr<RawInput>> RawInput::Enable() {
  auto impl = std::make_unique<Impl>();
  impl->in = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(impl->in, &impl->saved))
    return util::Fail("standard input is not a terminal");
  // No line editing, no echo, and ctrl-c as a key (0x03) instead of a signal.
  const DWORD raw = impl->saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                      ENABLE_PROCESSED_INPUT);
  if (!SetConsoleMode(impl->in, raw)) return util::Fail("set raw console mode failed");
  return std::unique_ptr<RawInput>(new RawInput(std::move(impl)));
}

RawInput::~RawInput() {
  // Keys typed meanwhile are dropped instead of being handed to the shell afterwards.
  FlushConsoleInputBuffer(impl_->in);
  SetConsoleMode(impl_->in, impl_->saved);
}

std::string RawInput::Read(std::chrono::milliseconds timeout) {
  std::wstring text;
  DWORD wait_ms = static_cast<DWORD>(timeout.count() < 0 ? 0 : timeout.count());
  while (WaitForSingleObject(impl_->in, wait_ms) == WAIT_OBJECT_0) {
    wait_ms = 0;  // take what is there already, never wait twice
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(impl_->in, records, 64, &got) || got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (records[i].EventType != KEY_EVENT || !key.bKeyDown || key.uChar.UnicodeChar == 0)
        continue;
      const wchar_t c = key.uChar.UnicodeChar;
      if (IS_HIGH_SURROGATE(c)) {
        impl_->pending_high = c;
        continue;
      }
      for (WORD n = 0; n < (key.wRepeatCount == 0 ? 1 : key.wRepeatCount); ++n) {
        if (IS_LOW_SURROGATE(c) && impl_->pending_high != 0) text += impl_->pending_high;
        text += c;
      }
      impl_->pending_high = 0;
    }
  }
  return win32::Narrow(text);
}

}  // namespace platform
