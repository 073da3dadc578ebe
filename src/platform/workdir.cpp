// The parts of the scratch directories that do not depend on the system.
#include "platform/workdir.h"

#include "platform/path.h"
#include "platform/random.h"
#include "platform/workdir_internal.h"

namespace platform {

util::Result<std::string> MakeTempDir(const std::string& parent, std::string_view prefix) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char raw[10];
    VT_TRY(FillRandom(raw, sizeof raw));
    std::string name(prefix);
    for (unsigned char c : raw) name += kDigits[c % 36];
    std::string path = JoinPath({parent, name});
    VT_TRY_ASSIGN(bool made, workdir::CreateNew(path));
    if (made) return path;
  }
  return util::Fail(workdir::AllTaken(JoinPath({parent, std::string(prefix) + "*"})));
}

}  // namespace platform
