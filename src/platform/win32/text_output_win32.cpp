#include <string>

#include "platform/text_output.h"
#include "platform/win32/std_handle.h"
#include "platform/win32/utf16.h"

namespace platform {

void WriteText(FILE* f, std::string_view text) {
  if (f == nullptr || text.empty()) return;
  HANDLE h = win32::StreamHandle(f);
  if (!win32::IsConsoleHandle(h)) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    return;
  }
  // Whatever the C library still holds goes first, so the order of output is kept.
  std::fflush(f);
  const std::wstring wide = win32::Widen(text);
  // The console takes bounded pieces; a piece never ends between the two halves of a
  // surrogate pair.
  constexpr size_t kPiece = 8192;
  size_t done = 0;
  while (done < wide.size()) {
    size_t n = wide.size() - done < kPiece ? wide.size() - done : kPiece;
    if (done + n < wide.size() && IS_HIGH_SURROGATE(wide[done + n - 1])) --n;
    DWORD written = 0;
    if (!WriteConsoleW(h, wide.data() + done, static_cast<DWORD>(n), &written, nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

}  // namespace platform
