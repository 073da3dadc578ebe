#include <string>

#include "config/config.h"
#include "platform/path.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace config {
namespace {

// Windows opens a device for these names in any directory, whatever follows the first dot (or
// colon), with trailing blanks ignored.
bool isWindowsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (util::EqualFoldASCII(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!util::EqualFoldASCII(stem, "COM") && !util::EqualFoldASCII(stem, "LPT")) return false;
  const std::string_view number = base.substr(3);
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  // Superscript one, two and three count as digits there too.
  return number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
}

// Control characters cannot be part of a Windows file name (C0), and none of them (nor bytes
// that are not UTF-8) belongs in a name that is shown and recorded as text.
bool isText(std::string_view name) {
  while (!name.empty()) {
    std::size_t width;
    const long cp = util::DecodeRune(name, width);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    name.remove_prefix(width);
  }
  return true;
}

}  // namespace

util::Status CheckModuleName(std::string_view module) {
  if (module.empty() || module.find_first_of("/\\") != std::string_view::npos || !isText(module) ||
      module == ".." || platform::VolumeNameLength(module, platform::PathStyle::Windows) > 0 ||
      isWindowsDeviceName(module)) {
    return util::Fail("vantrel: invalid module name " + util::Quote(module));
  }
  return {};
}

}  // namespace config
