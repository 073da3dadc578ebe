// The thirteen named text styles every printed line uses.
#pragma once

#include <memory>

#include "term/style.h"

namespace term {

// Hex colours of the theme.
inline constexpr const char* kSubtleLight = "#6e7781";
inline constexpr const char* kSubtleDark = "#8b949e";

struct Theme {
  Style Title, Subtle, Accent, Success, Warn, Error;
  Style BadgeOK, BadgeWarn, BadgeErr, BadgeInfo;
  Style Panel, Key, Val;
};

// Builds the styles on `renderer` (pass the Renderer of the profile of the stream printed to).
Theme NewTheme(std::shared_ptr<Renderer> renderer);

}  // namespace term
