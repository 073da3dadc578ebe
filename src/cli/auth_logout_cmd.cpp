/*
 * Implements `auth logout` by revoking the stored refresh token on the server and then deleting
 * the local session file. The revoke gets at most kRevokeLimit, and its failure is only a warning
 * on standard error, so removal always follows a successful load. An unreadable session file stops
 * the command before any request is made.
 */
#include <chrono>

#include "authfile/authfile.h"
#include "authflow/authflow.h"
#include "cli/builders.h"
#include "cli/ui.h"
#include "platform/fs.h"
#include "platform/text_output.h"

namespace cli {
namespace {

// How long the revoke request may take before logout goes on without it.
constexpr auto kRevokeLimit = std::chrono::seconds(10);

util::Status runLogout(command::Command& self) {
  const ui u = uiFor(self);
  FILE* out = self.OutOrStdout();

  authfile::LoadResult loaded = authfile::Load();
  if (loaded.error) return util::Fail(*loaded.error);
  // A missing session is not an error, and nothing is revoked or removed.
  if (!loaded.found) {
    platform::WriteText(out, u.OutTheme.Subtle.Render("Not logged in.") + "\n");
    return {};
  }

  // The timeout sits on top of the command's own context, so either cancellation ends the revoke.
  const util::Context ctx = self.Context().WithTimeout(kRevokeLimit);
  if (auto revoked = authflow::Revoke(ctx, loaded.file.RefreshToken); !revoked) {
    platform::WriteText(
        self.ErrOrStderr(),
        u.OutTheme.Warn.Render("revoke request failed (removing local session anyway): " +
                               revoked.error().message()) +
            "\n");
  }

  VT_TRY_ASSIGN(std::string path, authfile::DefaultPath());
  // ErrNotExist is ignored, so a file removed after loading still counts as a logout. Other
  // removal errors fail the command after the server-side revoke.
  if (auto removed = platform::Remove(path);
      !removed && !util::Is(removed.error(), platform::ErrNotExist())) {
    return util::Fail(std::move(removed).error());
  }
  platform::WriteText(out, u.OutTheme.Success.Render("✓ Logged out.") + "\n");
  return {};
}

}  // namespace

std::unique_ptr<command::Command> newAuthLogoutCmd() {
  auto cmd = std::make_unique<command::Command>(
      "logout", "Revoke the session and remove the local credentials");
  cmd->argRule = command::NoArgs();
  cmd->action = [](command::Command& self, const std::vector<std::string>&) {
    return runLogout(self);
  };
  return cmd;
}

}  // namespace cli
