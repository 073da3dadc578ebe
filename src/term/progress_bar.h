// A progress bar drawn statically at a fraction: gradient-coloured "█" cells, "░" cells for
// the rest, and the percentage.
#pragma once

#include <memory>
#include <string>

#include "term/style.h"

namespace term {

class ProgressBar {
 public:
  // `width` columns in all, percentage included; the gradient spans the whole bar.
  ProgressBar(std::shared_ptr<Renderer> renderer, std::string fromHex, std::string toHex,
              int width = 30);

  // The bar at `fraction` (clamped to 0..1), followed by " %3.0f%%".
  std::string ViewAs(double fraction) const;

 private:
  std::shared_ptr<Renderer> renderer_;
  std::string from_, to_;
  int width_;
};

}  // namespace term
