// The installed-modules record: installed.json of any content is read by LoadInstalled (from
// the isolated configuration directory) without a crash, and a record that loads is encoded as
// saveInstalled would write it and loads again to the same record and the same bytes.
#include <string>

#include "config/config.h"
#include "installer/installed.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "support/fuzz_support.h"

namespace {

bool sameRecord(const installer::Installed& a, const installer::Installed& b) {
  if (a.Modules.size() != b.Modules.size()) return false;
  for (auto ia = a.Modules.begin(), ib = b.Modules.begin(); ia != a.Modules.end(); ++ia, ++ib) {
    const auto& [nameA, x] = *ia;
    const auto& [nameB, y] = *ib;
    if (nameA != nameB || x.Version != y.Version || x.Manifest != y.Manifest || x.Repo != y.Repo ||
        x.InstalledAt != y.InstalledAt) {
      return false;
    }
  }
  return true;
}

const std::string& installedPath() {
  static const std::string path = [] {
    fuzz::IsolateEnvironment();
    auto p = config::InstalledPath();
    if (!p) fuzz::PropertyFailed("installed path", p.error().message());
    if (!platform::MkdirAll(platform::DirName(*p), 0700)) fuzz::PropertyFailed("config dir", *p);
    return *p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFileAt(installedPath(), fuzz::AsText(data, size));
  util::Result<installer::Installed> loaded = installer::LoadInstalled();
  if (!loaded) return 0;

  // Times read from the file have four-digit years; shown in UTC they stay within 0..9999
  // except for instants in year 0 east of Greenwich or 9999 west of it.
  util::Result<std::string> encoded = installer::encodeInstalled(*loaded);
  if (!encoded) return 0;

  fuzz::WriteFileAt(installedPath(), *encoded);
  util::Result<installer::Installed> again = installer::LoadInstalled();
  FUZZ_CHECK(again.has_value(), again ? *encoded : again.error().message() + "\n" + *encoded);
  FUZZ_CHECK(sameRecord(*loaded, *again), *encoded);
  util::Result<std::string> reencoded = installer::encodeInstalled(*again);
  FUZZ_CHECK(reencoded && *reencoded == *encoded, *encoded);
  return 0;
}
