/*
 * Renders a bar of width_ columns in which each filled cell gets its own colour from BlendLuv
 * along the from-to gradient.
 */
#include "term/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "term/luv.h"

namespace term {

namespace {
constexpr const char* kEmptyColor = "#606060";
}

ProgressBar::ProgressBar(std::shared_ptr<Renderer> renderer, std::string fromHex, std::string toHex,
                         int width)
    : renderer_(std::move(renderer)),
      from_(std::move(fromHex)),
      to_(std::move(toHex)),
      width_(width) {}

std::string ProgressBar::ViewAs(double fraction) const {
  double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  char pct[16];
  std::snprintf(pct, sizeof pct, " %3.0f%%", f * 100);
  int cells = std::max(0, width_ - CellWidth(pct));
  // Rounds half up: half of 25 cells is 12.5, which fills 13.
  int filled = std::clamp(static_cast<int>(std::floor(cells * f + 0.5)), 0, cells);

  Style base(renderer_);
  std::string out;
  for (int k = 0; k < filled; ++k) {
    // Positions run over all cells, not only the filled ones, so a partly filled bar shows only
    // the start of the gradient; a single filled cell takes the midpoint.
    double pos = filled == 1 || cells < 2 ? 0.5 : static_cast<double>(k) / (cells - 1);
    out += base.Foreground(BlendLuv(from_, to_, pos)).Render("█");
  }
  std::string empty;
  for (int k = filled; k < cells; ++k) empty += "░";
  out += base.Foreground(kEmptyColor).Render(empty);
  return out + pct;
}

}  // namespace term
