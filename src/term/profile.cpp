/*
 * Chooses plain or live output for one stream, switching the console to escape-sequence output for
 * live mode and keeping the way back in restore.
 */
#include "term/profile.h"

#include "platform/console.h"
#include "platform/env.h"

namespace term {

void Profile::Restore() const {
  if (restore) (void)restore();
}

Profile Detect(FILE* out, bool plain) {
  bool forced = plain || platform::GetenvOr("VANTREL_PLAIN") == "1" ||
                !platform::GetenvOr("NO_COLOR").empty();
  bool isPlain = forced || platform::GetenvOr("TERM") == "dumb" || !platform::IsTerminal(out);

  std::function<util::Status()> restore;
  if (!isPlain) {
    // Tried only when the stream is not already plain; if the console refuses, output falls back
    // to plain and no restore is kept.
    auto enabled = platform::EnableVirtualTerminal(out);
    if (enabled) {
      restore = std::move(*enabled);
    } else {
      isPlain = true;
    }
  }

  auto renderer = Renderer::New(out);
  if (isPlain) {
    renderer->SetColorDepth(ColorDepth::None);
    return Profile{ModePlain, std::move(renderer), 80, out, nullptr};
  }
  int width = platform::ConsoleWidth(out).value_or(80);
  if (width < 1) width = 80;
  return Profile{ModeLive, std::move(renderer), width, out, std::move(restore)};
}

}  // namespace term
