#include <utility>

#include "config/config.h"
#include "installer/install_steps.h"
#include "installer/installer.h"
#include "installer/scratch.h"
#include "manifest/manifest.h"
#include "manifest/version.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "util/quote.h"

namespace installer {
namespace {

// The core's own version switches the requirement check off when it is not a release.
bool coreTooOld(const std::string& coreVersion, const std::string& requiresCore) {
  if (requiresCore.empty() || coreVersion.empty() || coreVersion == "dev") return false;
  return manifest::versionLess(coreVersion, requiresCore);
}

}  // namespace

Option WithProgress(ProgressFunc fn) {
  return [fn = std::move(fn)](options& o) { o.progress = fn; };
}

Option WithCoreVersion(std::string version) {
  return [version = std::move(version)](options& o) { o.coreVersion = version; };
}

std::string entryBaseName(const std::string& module) { return "vantrel-" + module; }

void reporter::report(Stage stage, int64_t written, int64_t total) const {
  if (!opts_.progress) return;
  opts_.progress(ProgressEvent{task_, stage, written, total, std::nullopt});
}

util::Error reporter::fail(util::Error err) const {
  if (opts_.progress) opts_.progress(ProgressEvent{task_, StageFailed, 0, 0, err});
  return err;
}

namespace {

// A module's executable in place, and the lock that keeps it there until it is recorded.
struct placedModule {
  manifest::Resolution chosen;
  platform::FileLock lock;
};

// Resolves, downloads and places the module's executable, holding its destination's lock.
// Reports every stage but Failed and Done: Install reports those.
util::Result<placedModule> placeModule(const util::Context& ctx, const std::string& module,
                                       const std::string& manifestURL, const std::string& version,
                                       const options& o, const reporter& progress) {
  VT_TRY(config::CheckModuleName(module));
  VT_TRY_ASSIGN(manifest::Manifest m, manifest::Fetch(ctx, manifestURL));
  VT_TRY_ASSIGN(manifest::Resolution chosen, m.Resolve(version, kOS, kArch));
  const std::string& requires_core = m.Versions.at(chosen.Version).RequiresCore;
  if (coreTooOld(o.coreVersion, requires_core)) {
    return util::Fail("vantrel: " + util::EscapeNonPrintable(module) + " " +
                      util::EscapeNonPrintable(chosen.Version) +
                      " requires vantrel core >= " + util::EscapeNonPrintable(requires_core) +
                      " (running " + o.coreVersion + ") — run `vantrel update self` first");
  }

  VT_TRY_ASSIGN(std::string bin, config::BinDir());
  VT_TRY(platform::MkdirAll(bin, 0755));
  std::string entryBase = entryBaseName(module);
  std::string destination = platform::JoinPath({bin, entryBase + ".exe"});
  // One run at a time places this module's executable and records it, so that the version
  // recorded is always the one in place. A second run waits here.
  VT_TRY_ASSIGN(platform::FileLock lock, lockDestination(ctx, destination));
  VT_TRY(fetchAndInstall(ctx, chosen.Artifact, entryBase, destination, progress));
  return placedModule{std::move(chosen), std::move(lock)};
}

}  // namespace

util::Result<std::string> Install(const util::Context& ctx, const std::string& module,
                                  const std::string& manifestURL, const std::string& version,
                                  const std::vector<Option>& opts) {
  options o;
  for (const auto& apply : opts) apply(o);
  reporter progress(o, module);
  progress.report(StageResolving, 0, 0);

  auto placed = placeModule(ctx, module, manifestURL, version, o, progress);
  if (!placed) return util::Fail(progress.fail(std::move(placed).error()));
  const manifest::Resolution& chosen = placed->chosen;
  progress.report(StageDone, chosen.Artifact.Size, chosen.Artifact.Size);

  const InstalledModule entry{chosen.Version, manifestURL, "", util::Time::NowUTC()};
  VT_TRY(changeInstalled([&](Installed& record) {
    record.Modules[module] = entry;
    return true;
  }));
  return chosen.Version;
}

}  // namespace installer
