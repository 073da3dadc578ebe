// System DLLs that the program loads on first use instead of importing them: an imported DLL
// is loaded at every start, whatever the run does, and some (shell32, ws2_32, advapi32) bring
// user32 and gdi32 along. Only the copy in the system directory is ever loaded, never one
// planted beside the executable or in the working directory.
#pragma once

#include <windows.h>

#include <string>

#include "util/error.h"

namespace platform::win32 {

// `file` (such as "ws2_32.dll") from the system directory. Fails with
// "cannot load <file>: <reason>".
util::Result<HMODULE> LoadSystemLibrary(const std::string& file);

// Looks up the functions of one loaded DLL; the first name that is missing is kept.
class FunctionTable {
 public:
  explicit FunctionTable(HMODULE module) : module_(module) {}

  template <class Fn>
  void Resolve(const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    if (out == nullptr && missing_.empty()) missing_ = name;
  }

  // Nothing when every function was found; otherwise frees the DLL and fails with
  // "cannot load <file>: function <name> not found" for the first one missing.
  util::Status Finish(const std::string& file);

 private:
  HMODULE module_;
  std::string missing_;
};

}  // namespace platform::win32
