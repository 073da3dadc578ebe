/*
 * Reads, encodes and rewrites installed.json. changeInstalled is the read-modify-write path: it
 * takes the record's lock, calls LoadInstalled, applies the caller's edit and, when the edit
 * returns true, hands the record to saveInstalled, which encodes it with encodeInstalled and
 * replaces the file atomically. LoadInstalled alone takes no lock.
 */
#include "installer/installed.h"

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "util/json.h"

namespace installer {

util::Result<Installed> LoadInstalled() {
  Installed record;
  VT_TRY_ASSIGN(std::string path, config::InstalledPath());
  auto bytes = platform::ReadFile(path, platform::kMaxStateFile);
  if (!bytes) {
    // A missing file reads as an empty record; any other read error is returned.
    if (util::Is(bytes.error(), platform::ErrNotExist())) return record;
    return util::Fail(std::move(bytes).error());
  }
  VT_TRY_ASSIGN(util::JsonReader reader, util::JsonReader::Parse(*bytes));
  for (auto& [name, entry] : reader.Map("modules")) {
    InstalledModule module;
    module.Version = entry.String("version");
    module.Manifest = entry.String("manifest");
    module.Repo = entry.String("repo");
    module.InstalledAt = entry.TimeValue("installed_at");
    // A name that appears twice keeps its last entry, as a JSON decoder filling a map does.
    record.Modules[name] = std::move(module);
  }
  VT_TRY(reader.Check());
  return record;
}

util::Result<std::string> encodeInstalled(const Installed& record) {
  util::Json modules = util::Json::object();
  for (const auto& [name, module] : record.Modules) {
    util::Json entry = util::Json::object();
    entry["version"] = module.Version;
    if (!module.Manifest.empty()) entry["manifest"] = module.Manifest;
    if (!module.Repo.empty()) entry["repo"] = module.Repo;
    // A time that cannot be formatted fails the whole encoding, so nothing partial is written.
    VT_TRY_ASSIGN(std::string at, util::FormatRFC3339Nano(module.InstalledAt.UTC()));
    entry["installed_at"] = at;
    modules[name] = std::move(entry);
  }
  util::Json doc = util::Json::object();
  doc["modules"] = std::move(modules);
  return util::WriteJsonIndented(doc);
}

util::Status saveInstalled(const Installed& record) {
  VT_TRY_ASSIGN(std::string path, config::InstalledPath());
  VT_TRY_ASSIGN(std::string bytes, encodeInstalled(record));
  return platform::WriteFileAtomic(path, bytes, 0644);
}

util::Status changeInstalled(const std::function<bool(Installed&)>& change) {
  VT_TRY_ASSIGN(std::string path, config::InstalledPath());
  const std::string lockPath = platform::LockFileFor(path);
  auto lock = platform::FileLock::Acquire(util::Context::Background(), lockPath);
  // ErrNotExist here means there is no directory for the lock file yet, so no configuration
  // directory exists.
  if (!lock) {
    if (!util::Is(lock.error(), platform::ErrNotExist()))
      return util::Fail(std::move(lock).error());
    Installed empty;
    // The edit runs once on an empty record to see whether it writes anything. Only then is the
    // directory created, and the edit runs again below on the record reloaded under the lock, so
    // `change` must be safe to call twice.
    if (!change(empty)) return {};
    VT_TRY(platform::MkdirAll(platform::DirName(path), 0700));
    lock = platform::FileLock::Acquire(util::Context::Background(), lockPath);
    if (!lock) return util::Fail(std::move(lock).error());
  }
  VT_TRY_ASSIGN(Installed record, LoadInstalled());
  if (!change(record)) return {};
  return saveInstalled(record);
}

}  // namespace installer
