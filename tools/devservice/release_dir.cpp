/*
 * Reads a release directory from disk into a ReleaseSet. ReadReleaseDir walks each modules/<name>
 * subdirectory and the core directory, handing each one to ReadReleases. ReadReleases turns every
 * .zip or .tar.gz whose stem is a valid version into a ReleaseFile holding the file's bytes and
 * any trimmed .requires-core text, then sorts the list by manifest::compareVersions. Entries
 * outside the layout are collected as skipped paths rather than causing failure. Unreadable files,
 * listing errors, duplicate versions and a directory with no releases at all are failures.
 */
#include "release_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "manifest/version.h"

namespace devservice {
namespace {

namespace fs = std::filesystem;

// Only ASCII lower-case letters, digits, '-' and '_' are allowed, so "Bad Name" fails on both the
// 'B' and the space.
bool ValidModuleName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool ValidVersion(const std::string& v) {
  // "1.0.0-rc1+b2" passes, while ".1" or "v1" fail on the first character.
  return !v.empty() && v[0] >= '0' && v[0] <= '9' && std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
  });
}

util::Result<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  // An empty file inserts no characters, which sets failbit on data, so an empty file is reported
  // as unreadable too.
  if (!(in && data << in.rdbuf())) return util::Fail("devservice: cannot read " + path.string());
  return data.str();
}

std::string Trim(std::string s) {
  // For text that is all whitespace, the first erase clears the string and the second erases from
  // position 0 (npos + 1), so the result is "". For example, " 0.2.0\n" becomes "0.2.0".
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

// The releases in one directory, oldest first.
util::Result<std::vector<ReleaseFile>> ReadReleases(const fs::path& dir,
                                                    std::vector<std::string>& skipped) {
  std::vector<ReleaseFile> out;
  std::error_code ec;
  // The error_code overload ends the loop instead of throwing; the error is checked after the
  // loop.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    std::string version;
    bool zip = false;
    if (name.ends_with(".tar.gz")) {
      // 7 is the length of ".tar.gz", so "1.10.0.tar.gz" gives "1.10.0".
      version = name.substr(0, name.size() - 7);
    } else if (name.ends_with(".zip")) {
      version = name.substr(0, name.size() - 4);
      zip = true;
    } else {
      // .requires-core files are read next to their archive below, so they are never listed as
      // skipped, even when no archive matches them.
      if (!name.ends_with(".requires-core")) skipped.push_back(entry.path().string());
      continue;
    }
    // For example, a directory named "1.0.0.zip" or a file named "notes.tar.gz" (stem starts with
    // a letter) lands in skipped.
    if (!entry.is_regular_file() || !ValidVersion(version)) {
      skipped.push_back(entry.path().string());
      continue;
    }
    // A .zip and a .tar.gz of the same version make the whole read fail, not just this module.
    if (std::any_of(out.begin(), out.end(), [&](const auto& r) { return r.version == version; })) {
      return util::Fail("devservice: two archives for version " + version + " in " + dir.string());
    }
    VT_TRY_ASSIGN(std::string archive, ReadFile(entry.path()));
    ReleaseFile release{.version = version, .archive = std::move(archive), .zip = zip};
    fs::path needs = dir / (version + ".requires-core");
    if (fs::exists(needs, ec)) {
      VT_TRY_ASSIGN(std::string text, ReadFile(needs));
      release.requiresCore = Trim(text);
    }
    out.push_back(std::move(release));
  }
  if (ec) return util::Fail("devservice: cannot list " + dir.string() + ": " + ec.message());
  // Comparing versions rather than strings puts 1.9.0 before 1.10.0.
  std::sort(out.begin(), out.end(), [](const ReleaseFile& a, const ReleaseFile& b) {
    return manifest::compareVersions(a.version, b.version) < 0;
  });
  return out;
}

}  // namespace

util::Result<ReleaseSet> ReadReleaseDir(const std::string& dir) {
  std::error_code ec;
  // A path that exists but is a regular file is refused the same way as a missing one.
  if (!fs::is_directory(dir, ec)) return util::Fail("devservice: no release directory at " + dir);
  ReleaseSet set;
  const fs::path modules = fs::path(dir) / "modules";
  // A missing modules directory is not an error; core releases alone are enough.
  if (fs::is_directory(modules, ec)) {
    for (const auto& entry : fs::directory_iterator(modules, ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_directory() || !ValidModuleName(name)) {
        set.skipped.push_back(entry.path().string());
        continue;
      }
      VT_TRY_ASSIGN(auto releases, ReadReleases(entry.path(), set.skipped));
      // A module directory with no valid archives is left out of modules; its files appear only in
      // skipped.
      if (!releases.empty()) set.modules[name] = std::move(releases);
    }
  }
  const fs::path core = fs::path(dir) / "core";
  if (fs::is_directory(core, ec)) {
    VT_TRY_ASSIGN(set.core, ReadReleases(core, set.skipped));
  }
  // The release directory is refused only when both the modules and core sets are empty.
  if (set.modules.empty() && set.core.empty()) {
    return util::Fail("devservice: no releases under " + dir +
                      " (expected modules/<module>/<version>.zip or .tar.gz)");
  }
  return set;
}

}  // namespace devservice
