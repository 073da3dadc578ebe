/*
 * Implements `auth status`. When VANTREL_TOKEN is set, it reports only that the environment token
 * takes priority. Otherwise it loads the stored session and prints the user, aligned rows for both
 * token expiries and the scope, and a warning when under two hours remain on the refresh token.
 * expiryLine renders an expiry relative to a given now, and its one-argument form uses the current
 * clock.
 */
#include "cli/auth_status_cmd.h"

#include <chrono>
#include <cstdio>

#include "authfile/authfile.h"
#include "cli/builders.h"
#include "cli/ui.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/text_output.h"
#include "util/duration.h"
#include "util/quote.h"

namespace cli {
namespace {

// Less than this left on the refresh token earns a warning.
constexpr auto kExpiresSoon = std::chrono::hours(2);

std::string padRight(std::string s, size_t width) {
  // Longer strings come back unchanged. The labels used here, at most 13 characters, all fit the
  // width of 14.
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string localMinute(const util::Time& t) {
  util::CivilTime c = platform::InLocalZone(t).Civil();
  char buf[64];
  // The buffer leaves ample room past the 16 characters of "YYYY-MM-DD HH:MM", and snprintf
  // truncates rather than overrun.
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute);
  return buf;
}

util::Status runStatus(command::Command& self) {
  const ui u = uiFor(self);
  const term::Theme& th = u.OutTheme;
  FILE* out = self.OutOrStdout();

  // Checked before the session file, so a set token wins even when a stored session exists.
  if (!platform::GetenvOr("VANTREL_TOKEN").empty()) {
    platform::WriteText(
        out, th.Title.Render("PAT from env") +
                 th.Subtle.Render(
                     " (VANTREL_TOKEN is set; takes priority over the interactive session)") +
                 "\n");
    return {};
  }

  authfile::LoadResult loaded = authfile::Load();
  if (loaded.error) return util::Fail(*loaded.error);
  if (!loaded.found) {
    platform::WriteText(out, th.Subtle.Render("Not logged in. Run `vantrel auth login`.") + "\n");
    return {};
  }
  const authfile::AuthFile& session = loaded.file;
  // One reading of the clock serves every row and the warning, so they cannot disagree.
  const util::Time now = platform::Now();

  // The profile and the scope are the servers' text, as stored.
  const std::string name =
      session.Profile.Name.empty() ? "(unknown)" : util::EscapeNonPrintable(session.Profile.Name);
  std::string text =
      th.Title.Render("Logged in as ") + th.Val.Render(name) +
      th.Subtle.Render(" <" + util::EscapeNonPrintable(session.Profile.Email) + ">") + "\n";
  auto row = [&](const std::string& label, const std::string& value) {
    text += "  " + th.Key.Render(padRight(label, 14)) + " " + value + "\n";
  };
  row("Access token", expiryLine(session.AccessExpiresAt, now));
  row("Refresh token", expiryLine(session.RefreshExpiresAt, now));
  if (!session.Scope.empty()) row("Scope", util::EscapeNonPrintable(session.Scope));
  // An unknown or past expiry also counts as soon.
  if (session.RefreshExpiresAt.Sub(now) < kExpiresSoon) {
    text += th.Warn.Render(
                "  ! Session expires soon; run a `vantrel` command or re-login to refresh.") +
            "\n";
  }
  platform::WriteText(out, text);
  return {};
}

}  // namespace

std::string expiryLine(const util::Time& t, const util::Time& now) {
  // The zero time is tested first, because it lies before any now and would otherwise read
  // "expired".
  if (t.IsZero()) return "unknown";
  std::chrono::nanoseconds left = t.Sub(now);
  // An expiry exactly at `now` counts as expired.
  if (left <= std::chrono::nanoseconds::zero()) return "expired";
  // For example, 64m40s left rounds to 65 minutes, which is shown as "1h5m0s".
  std::chrono::nanoseconds rounded = util::RoundDuration(left, std::chrono::minutes(1));
  return "valid for " + util::FormatDuration(rounded) + " (until " + localMinute(t) + ")";
}

std::string expiryLine(const util::Time& t) { return expiryLine(t, platform::Now()); }

std::unique_ptr<command::Command> newAuthStatusCmd() {
  auto cmd = std::make_unique<command::Command>("status", "Show the current session");
  cmd->argRule = command::NoArgs();
  cmd->action = [](command::Command& self, const std::vector<std::string>&) {
    return runStatus(self);
  };
  return cmd;
}

}  // namespace cli
