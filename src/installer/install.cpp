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

util::Result<std::string> Install(const util::Context& ctx, const std::string& module,
                                  const std::string& manifestURL, const std::string& version,
                                  const std::vector<Option>& opts) {
  options o;
  for (const auto& apply : opts) apply(o);
  reporter progress(o, module);
  progress.report(StageResolving, 0, 0);

  if (auto ok = config::CheckModuleName(module); !ok) return util::Fail(progress.fail(ok.error()));
  auto m = manifest::Fetch(ctx, manifestURL);
  if (!m) return util::Fail(progress.fail(m.error()));
  auto chosen = m->Resolve(version, kOS, kArch);
  if (!chosen) return util::Fail(progress.fail(chosen.error()));
  const std::string& requires_core = m->Versions.at(chosen->Version).RequiresCore;
  if (coreTooOld(o.coreVersion, requires_core)) {
    return util::Fail(progress.fail(
        util::Error("vantrel: " + util::EscapeNonPrintable(module) + " " +
                    util::EscapeNonPrintable(chosen->Version) +
                    " requires vantrel core >= " + util::EscapeNonPrintable(requires_core) +
                    " (running " + o.coreVersion + ") — run `vantrel update self` first")));
  }

  auto bin = config::BinDir();
  if (!bin) return util::Fail(progress.fail(bin.error()));
  if (auto made = platform::MkdirAll(*bin, 0755); !made) return util::Fail(progress.fail(made.error()));
  std::string entryBase = entryBaseName(module);
  std::string destination = platform::JoinPath({*bin, entryBase + ".exe"});
  // One run at a time places this module's executable and records it, so that the version
  // recorded is always the one in place. A second run waits here.
  auto lock = lockDestination(ctx, destination);
  if (!lock) return util::Fail(progress.fail(lock.error()));
  if (auto placed = fetchAndInstall(ctx, chosen->Artifact, entryBase, destination, progress); !placed) {
    return util::Fail(progress.fail(placed.error()));
  }
  progress.report(StageDone, chosen->Artifact.Size, chosen->Artifact.Size);

  const InstalledModule entry{chosen->Version, manifestURL, "", util::Time::NowUTC()};
  VT_TRY(changeInstalled([&](Installed& record) {
    record.Modules[module] = entry;
    return true;
  }));
  return chosen->Version;
}

}  // namespace installer
