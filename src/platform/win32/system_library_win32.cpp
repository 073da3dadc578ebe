/*
 * Loads DLLs from the system directory only and checks their exports; when a lookup fails,
 * FunctionTable::Finish frees the module, so its handle is unusable after that.
 */
#include "platform/win32/os_error.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace platform::win32 {

util::Result<HMODULE> LoadSystemLibrary(const std::string& file) {
  // The flag limits the search to the system directory.
  HMODULE module = LoadLibraryExW(Widen(file).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr)
    return util::Fail("cannot load " + file + ": " + ErrorText(GetLastError()));
  return module;
}

util::Status FunctionTable::Finish(const std::string& file) {
  if (missing_.empty()) return {};
  FreeLibrary(module_);
  return util::Fail("cannot load " + file + ": function " + missing_ + " not found");
}

}  // namespace platform::win32
