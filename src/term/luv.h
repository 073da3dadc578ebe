// Colour blending in the CIE L*u*v* space (D65 white), which keeps a gradient's steps evenly
// spaced to the eye.
#pragma once

#include <string>
#include <string_view>

namespace term {

// The colour at position `t` (0..1) between two hex colours, as "#rrggbb". An unreadable colour
// counts as black.
std::string BlendLuv(std::string_view fromHex, std::string_view toHex, double t);

}  // namespace term
