// The Win32 handle behind a C stream, for the console functions.
#pragma once

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace platform::win32 {

// The stream's handle, or INVALID_HANDLE_VALUE for a null stream or one without a
// descriptor (a program without standard streams).
inline HANDLE StreamHandle(FILE* f) {
  if (f == nullptr) return INVALID_HANDLE_VALUE;
  const int fd = _fileno(f);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// True when `h` is a console (input or screen buffer).
inline bool IsConsoleHandle(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

}  // namespace platform::win32
