#include <cstdio>
#include <filesystem>
#include <system_error>

#include "config/config.h"
#include "dispatch/dispatch.h"
#include "dispatch/internal.h"
#include "platform/path.h"
#include "platform/process.h"

namespace dispatch {
namespace {

// Length of the UTF-8 sequence that starts `s` at `i`, or 0 when it is not valid UTF-8.
size_t utf8Length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// `dir` followed by `name`. Not cleaned lexically: a ".." inside a module name must not
// cancel the "vantrel-" element in front of it.
std::string inDir(const std::string& dir, const std::string& name) {
  std::string out = platform::CleanPath(dir);
  if (out.back() != platform::kPathSeparator) out += platform::kPathSeparator;
  return out + name;
}

}  // namespace

std::string executableName(std::string_view module) {
  return "vantrel-" + std::string(module) + ".exe";
}

util::Result<std::string> launcherDir() {
  VT_TRY_ASSIGN(std::string exe, platform::ExecutablePath());
  return platform::DirName(exe);
}

bool isExecutableFile(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      if (size_t n = utf8Length(s, i); n > 0) {
        out.append(s.substr(i, n));
        i += n;
        continue;
      }
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

util::Result<std::string> Find(const std::string& module) {
  const std::string name = executableName(module);
  // A place that cannot be determined is skipped, not an error.
  if (auto bin = config::BinDir()) {
    std::string candidate = inDir(*bin, name);
    if (isExecutableFile(candidate)) return candidate;
  }
  if (auto dir = launcherDir()) {
    std::string candidate = inDir(*dir, name);
    if (isExecutableFile(candidate)) return candidate;
  }
  if (auto found = platform::LookPath(name)) return *found;
  return util::Fail("unknown module " + quote(module) + " (" + name +
                    " not found in the managed bin dir, next to vantrel, or on PATH)");
}

}  // namespace dispatch
