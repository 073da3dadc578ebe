#include "installer/self_update.h"

#include "installer/install_steps.h"
#include "installer/scratch.h"
#include "manifest/manifest.h"
#include "platform/fs.h"
#include "platform/move_aside.h"
#include "platform/process.h"

namespace installer {

util::Result<std::string> SelfUpdate(const util::Context& ctx, const std::string& manifestURL,
                                     const std::string& version, const std::vector<Option>& opts) {
  options o;
  for (const auto& apply : opts) apply(o);
  reporter progress(o, kCoreTask);
  progress.report(StageResolving, 0, 0);

  auto m = manifest::Fetch(ctx, manifestURL);
  if (!m) return util::Fail(progress.fail(m.error()));
  auto chosen = m->Resolve(version, kOS, kArch);
  if (!chosen) return util::Fail(progress.fail(chosen.error()));

  // ExecutablePath already resolves symbolic links where the platform can, so the swap
  // happens beside the real file rather than beside a link to it.
  auto exe = platform::ExecutablePath();
  if (!exe) return util::Fail(progress.fail(exe.error()));
  const std::string current = *exe;
  const std::string fresh = current + ".new";
  const std::string old = current + ".old";

  // One update of this executable at a time: a second one waits here, so that neither can
  // swap in the other's ".new" file.
  auto lock = lockDestination(ctx, current);
  if (!lock) return util::Fail(progress.fail(lock.error()));

  if (auto placed = fetchAndInstall(ctx, chosen->Artifact, kCoreEntryBase, fresh, progress);
      !placed) {
    return util::Fail(progress.fail(placed.error()));
  }

  // A leftover of an earlier update; if it cannot go, the next rename says why.
  (void)platform::Remove(old);

  // Where the platform allows, the executable path keeps the running program until the new
  // one replaces it in one rename, so a crash between the two steps leaves a program there.
  if (auto aside = platform::MoveAside(current, old); !aside) {
    (void)platform::Remove(fresh);
    progress.fail(aside.error());
    return util::Fail(util::Error::Wrap("vantrel: moving current binary aside: ", aside.error()));
  }
  if (auto in = platform::Rename(fresh, current); !in) {
    // Put the running program back so that the executable path never stays empty; the
    // ".new" file is left for a later update to overwrite. Where the path still names the
    // program, this rename does nothing and the extra name ".old" is dropped.
    if (platform::Rename(old, current)) (void)platform::Remove(old);
    progress.fail(in.error());
    return util::Fail(util::Error::Wrap("vantrel: installing new binary: ", in.error()));
  }

  progress.report(StageDone, chosen->Artifact.Size, chosen->Artifact.Size);
  return chosen->Version;
}

void CleanupSelfUpdate() {
  auto exe = platform::ExecutablePath();
  if (!exe) return;
  (void)platform::Remove(*exe + ".old");
}

}  // namespace installer
