// One output stream's decision between plain line output and live, styled output, with the
// styling renderer bound to that stream.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "term/style.h"
#include "util/error.h"

namespace term {

enum class Mode : int { Plain = 0, Live = 2 };
inline constexpr Mode ModePlain = Mode::Plain;
inline constexpr Mode ModeLive = Mode::Live;

struct Profile {
  Mode mode = ModePlain;
  // Shared with every copy of the profile and the styles of its theme.
  std::shared_ptr<Renderer> renderer;
  // Columns: 80 in plain mode; the console's width (or 80) in live mode.
  int width = 80;
  // Where the spinner and the progress display write.
  FILE* out = nullptr;
  // Puts the console's previous output mode back; set only in live mode.
  std::function<util::Status()> restore;

  bool Plain() const { return mode != ModeLive; }
  // Runs `restore` when present; a failure is ignored.
  void Restore() const;
};

// Decides plain or live for `out` (may be null: no terminal). `plain` is the caller's request
// (--plain). Plain when requested, when VANTREL_PLAIN is exactly "1", when NO_COLOR is
// non-empty, when TERM is "dumb", or when `out` is not a terminal. Never fails.
Profile Detect(FILE* out, bool plain);

}  // namespace term
