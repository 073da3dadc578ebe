// Text styling for one output stream: colours (hex, or a light/dark pair), bold, padding and a
// rounded border, rendered as SGR escape sequences at the colour depth the stream supports.
// A renderer forced to ColorDepth::None emits no escape sequence at all; padding and borders
// still apply.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace term {

enum class ColorDepth { None, Ansi16, Ansi256, TrueColor };

// Binds styling to one output stream. Colour depth and background brightness are detected
// lazily on first use (thread-safe) unless set explicitly.
class Renderer {
 public:
  explicit Renderer(FILE* out) : out_(out) {}
  static std::shared_ptr<Renderer> New(FILE* out) { return std::make_shared<Renderer>(out); }

  FILE* Output() const { return out_; }

  // Detected from the stream and COLORTERM/TERM unless forced with SetColorDepth.
  ColorDepth Depth() const;
  void SetColorDepth(ColorDepth depth);

  // True unless the terminal is known to have a light background (COLORFGBG); a terminal
  // that cannot tell counts as dark.
  bool HasDarkBackground() const;
  void SetHasDarkBackground(bool dark);

 private:
  void detect() const;

  FILE* out_;
  mutable std::once_flag detected_;
  mutable std::mutex mu_;
  mutable ColorDepth depth_ = ColorDepth::None;
  mutable bool dark_ = true;
  std::optional<ColorDepth> forced_depth_;
  std::optional<bool> forced_dark_;
};

// A colour that depends on the terminal's background.
struct AdaptiveColor {
  std::string Light;
  std::string Dark;
};

// The rounded box: ╭─╮ │ │ ╰─╯.
struct BorderChars {
  std::string Top = "─", Bottom = "─", Left = "│", Right = "│";
  std::string TopLeft = "╭", TopRight = "╮", BottomLeft = "╰", BottomRight = "╯";
};
BorderChars RoundedBorder();

// An immutable text style; builder methods return a modified copy. A default-constructed style
// (no renderer) renders without any escape sequence.
class Style {
 public:
  Style() = default;
  explicit Style(std::shared_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {}

  Style Foreground(std::string_view hex) const;
  Style Foreground(AdaptiveColor color) const;
  Style Background(std::string_view hex) const;
  Style Background(AdaptiveColor color) const;
  Style Bold(bool on = true) const;
  // Blank cells above/below (vertical) and left/right (horizontal) of every line.
  Style Padding(int vertical, int horizontal) const;
  // A border on all four sides.
  Style Border(BorderChars chars) const;
  Style BorderForeground(std::string_view hex) const;
  Style BorderForeground(AdaptiveColor color) const;

  // Styles `text` (which may span several lines and may already hold escape sequences).
  std::string Render(std::string_view text) const;

  const std::shared_ptr<Renderer>& GetRenderer() const { return renderer_; }

 private:
  std::shared_ptr<Renderer> renderer_;
  std::optional<AdaptiveColor> fg_, bg_, border_fg_;
  bool bold_ = false;
  int pad_v_ = 0, pad_h_ = 0;
  std::optional<BorderChars> border_;
};

// Display width in terminal cells: escape sequences count 0, East-Asian wide characters 2,
// combining marks 0, every other code point 1.
int CellWidth(std::string_view text);

struct Rgb {
  int r, g, b;
};
// "#rrggbb" or "#rgb" (the "#" optional); nothing for anything else.
std::optional<Rgb> ParseHexColor(std::string_view hex);

// The longest prefix of `text` that fits in `width` cells; escape sequences are kept, and a
// cut text that held any ends with a reset.
std::string TruncateCells(std::string_view text, int width);

// The SGR parameters that select `hex` ("#rrggbb" or "#rgb") as foreground (or background) at
// `depth`; empty for ColorDepth::None or an unreadable colour.
std::string ColorSequence(std::string_view hex, ColorDepth depth, bool background);

}  // namespace term
