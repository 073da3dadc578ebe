/*
 * Implements `auth login`, which either redeems a key from --key or standard input through
 * authflow::Manual, or runs the browser flow with a cliStatus that shows the URL in a panel and
 * waits under a spinner. Either way the session is saved, and the user's name and email are
 * printed. preRun turns a non-empty --key into --manual before the action runs, so runLogin
 * branches on that one flag.
 */
#include "cli/auth_login_cmd.h"

#include "authfile/authfile.h"
#include "cli/builders.h"
#include "cli/ui.h"
#include "platform/text_output.h"
#include "term/spinner.h"
#include "util/quote.h"

namespace cli {
namespace {

// Blanks between words; the line feed is not one of them.
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

util::Status runLogin(command::Command& self) {
  const ui u = uiFor(self);
  const util::Context ctx = self.Context();
  FILE* out = self.OutOrStdout();

  util::Result<authfile::AuthFile> session;
  if (self.GetBool("manual")) {
    // No URL is shown and no browser is opened: the key comes from the flag or the input.
    std::string key = self.GetString("key");
    if (key.empty()) {
      platform::WriteText(out, "Paste the key shown in your browser: ");
      // The prompt has no line feed, so it is flushed to appear before the blocking read.
      std::fflush(out);
      auto word = readWord(stdin, "standard input");
      // readWord's own failures ("EOF", "expected newline", the length limit) reach the user
      // behind this prefix.
      if (!word) return util::Fail(util::Error::Wrap("vantrel: reading key: ", word.error()));
      key = std::move(*word);
    }
    session = authflow::Manual(ctx, key);
  } else {
    cliStatus status(u.Err, u.ErrTheme, self.ErrOrStderr());
    session = authflow::Login(ctx, &status);
  }
  // A failed flow returns here, before anything is written to disk.
  if (!session) return util::Fail(std::move(session).error());

  // Saving happens only after a successful flow, and a save failure fails the whole login.
  if (auto saved = authfile::Save(*session); !saved) {
    return util::Fail(util::Error::Wrap("vantrel: saving session: ", std::move(saved).error()));
  }

  // The profile is the identity service's text.
  const std::string email = util::EscapeNonPrintable(session->Profile.Email);
  // An empty name falls back to the escaped email, e.g. Name "" and Email "a@b" print "✓ Logged in
  // as a@b <a@b>".
  const std::string name =
      session->Profile.Name.empty() ? email : util::EscapeNonPrintable(session->Profile.Name);
  platform::WriteText(out, u.OutTheme.Success.Render("✓ Logged in as ") +
                               u.OutTheme.Val.Render(name) +
                               u.OutTheme.Subtle.Render(" <" + email + ">") + "\n");
  return {};
}

}  // namespace

void cliStatus::ShowURL(const std::string& url) {
  std::string block = th.Panel.Render(th.Subtle.Render("Sign in to Vantrel in your browser") +
                                      "\n" + th.Accent.Render(url));
  platform::WriteText(w, block + "\n");
  std::fflush(w);
}

util::Status cliStatus::Wait(const util::Context& ctx, std::string_view message,
                             const authflow::WaitFunc& fn) {
  // The flow's wait function runs under the spinner of profile `p`, and its status is passed back
  // unchanged.
  return term::RunWithSpinner(p, ctx, message, fn);
}

util::Result<std::string> readWord(FILE* in, std::string_view name) {
  size_t taken = 0;
  // The next byte, or EOF; past the limit, a stand-in that stops every loop below.
  constexpr int kTooLong = -2;
  // Every call counts, so after kMaxKeyLine real reads the next call returns kTooLong without
  // touching `in`. fgetc never returns -2, and kTooLong is not a blank, so each loop below stops
  // on it.
  auto next = [&] { return ++taken > kMaxKeyLine ? kTooLong : std::fgetc(in); };
  int c = next();
  while (isBlank(c)) c = next();
  std::string word;
  while (c != EOF && c != kTooLong && c != '\n' && !isBlank(c)) {
    word += static_cast<char>(c);
    c = next();
  }
  while (isBlank(c)) c = next();
  // This is checked before the word, so a word followed by overlong blanks still fails with the
  // length message.
  if (c == kTooLong) {
    return util::Fail(std::string(name) + ": line longer than " + std::to_string(kMaxKeyLine) +
                      " bytes");
  }
  // After the loops, an empty word leaves `c` at either EOF or a line feed, which picks the
  // message.
  if (word.empty()) return util::Fail(c == EOF ? "EOF" : "unexpected newline");
  // Anything else here starts a second word, e.g. "ab cd\n" stops at 'c'. A word ended by EOF
  // without a line feed is accepted.
  if (c != EOF && c != '\n') return util::Fail("expected newline");
  return word;
}

std::unique_ptr<command::Command> newAuthLoginCmd() {
  auto cmd = std::make_unique<command::Command>("login", "Sign in via your browser");
  cmd->argRule = command::NoArgs();
  cmd->LocalFlags().AddBool("manual", 0, false,
                            "paste a key instead of using the loopback callback (headless/SSH)");
  cmd->LocalFlags().AddString(
      "key", 0, "",
      "the " + std::string(authflow::kKeyPrefix) + " key to redeem (implies --manual)");
  // Runs before the action, so `--key X` alone takes the manual branch. A SetFlag failure stops
  // the command.
  cmd->preRun = [](command::Command& self, const std::vector<std::string>&) -> util::Status {
    if (!self.GetString("key").empty()) VT_TRY(self.SetFlag("manual", "true"));
    return {};
  };
  cmd->action = [](command::Command& self, const std::vector<std::string>&) {
    return runLogin(self);
  };
  return cmd;
}

}  // namespace cli
