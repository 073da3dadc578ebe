/*
 * Implements `auth logout`, which loads the stored session, asks the server to revoke its refresh
 * token within kRevokeLimit, then deletes the session file. A failed revoke only prints a warning,
 * so the local credentials go even when the server cannot be reached.
 */
#include <chrono>

#include "authfile/authfile.h"
#include "authflow/authflow.h"
#include "cli/builders.h"
#include "cli/ui.h"
#include "platform/fs.h"

namespace cli {
namespace {

// How long the revoke request may take before logout goes on without it.
constexpr auto kRevokeLimit = std::chrono::seconds(10);

util::Status runLogout(Command& self) {
  const ui u = uiFor(self);
  FILE* out = self.OutOrStdout();

  authfile::LoadResult loaded = authfile::Load();
  // A load failure stops logout, while an absent session only reports "Not logged in."
  if (loaded.error) return util::Fail(*loaded.error);
  if (!loaded.found) {
    WriteText(out, u.OutTheme.Subtle.Render("Not logged in.") + "\n");
    return {};
  }

  // The limit is layered on the command's context, so a silent server delays logout by at most ten
  // seconds.
  const util::Context ctx = self.Context().WithTimeout(kRevokeLimit);
  if (auto revoked = authflow::Revoke(ctx, loaded.file.RefreshToken); !revoked) {
    WriteText(self.ErrOrStderr(),
              u.OutTheme.Warn.Render("revoke request failed (removing local session anyway): " +
                                     revoked.error().message()) +
                  "\n");
  }

  VT_TRY_ASSIGN(std::string path, authfile::DefaultPath());
  // A file that is already gone counts as removed, so logout still ends with "✓ Logged out."
  if (auto removed = platform::Remove(path);
      !removed && !util::Is(removed.error(), platform::ErrNotExist())) {
    return util::Fail(std::move(removed).error());
  }
  WriteText(out, u.OutTheme.Success.Render("✓ Logged out.") + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newAuthLogoutCmd() {
  auto cmd =
      std::make_unique<Command>("logout", "Revoke the session and remove the local credentials");
  cmd->argRule = NoArgs();
  cmd->action = [](Command& self, const std::vector<std::string>&) { return runLogout(self); };
  return cmd;
}

}  // namespace cli
