#include "term/spinner.h"

#include <string>

#include "term/theme.h"

namespace term {

namespace {

util::Status runPlain(const Profile& profile, const Theme& theme, const util::Context& ctx,
                      std::string_view message, const SpinnerTask& task) {
  std::string msg(message);
  if (profile.out) {
    std::fprintf(profile.out, "%s...\n", msg.c_str());
    std::fflush(profile.out);
  }
  util::Status result = task(ctx);
  if (profile.out) {
    std::string line = result ? theme.Success.Render("✓ " + msg) : theme.Error.Render("✗ " + msg);
    std::fprintf(profile.out, "%s\n", line.c_str());
    std::fflush(profile.out);
  }
  return result;
}

}  // namespace

util::Status RunWithSpinner(const Profile& profile, const util::Context& ctx,
                            std::string_view message, const SpinnerTask& task) {
  Theme theme = NewTheme(profile.renderer);
  return runPlain(profile, theme, ctx, message, task);
}

}  // namespace term
