/*
 * Turns a Style's colours, bold, padding and border into SGR-wrapped text for one stream, and
 * measures text in terminal cells. Render splits the text into lines, fills each to the widest
 * line's cell width, wraps every line in its own SGR codes and reset, then frames the block with
 * separately coloured border pieces. Colours go through ParseHexColor and ColorSequence, which
 * reduce them to the palette that the Renderer's detected or forced depth allows. CellWidth and
 * TruncateCells share one scanner: it skips CSI and OSC sequences and counts each decoded code
 * point as zero, one or two cells.
 */
#include "term/style.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "util/quote.h"

namespace term {

namespace {

// The checks run in order. A stream that is not a terminal gets no colour before any variable is
// read, and a COLORTERM of truecolor or 24bit wins over TERM, even TERM=dumb. With an empty TERM
// the console decides; otherwise a TERM containing "256", such as xterm-256color, gives Ansi256,
// and any other value gives Ansi16.
ColorDepth detectDepth(FILE* out) {
  if (!platform::IsTerminal(out)) return ColorDepth::None;
  std::string colorterm = platform::GetenvOr("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorDepth::TrueColor;
  std::string termName = platform::GetenvOr("TERM");
  if (termName == "dumb") return ColorDepth::None;
  if (termName.empty()) {
    return platform::ConsoleHasNativeTrueColor() ? ColorDepth::TrueColor : ColorDepth::None;
  }
  if (termName.find("truecolor") != std::string::npos ||
      termName.find("direct") != std::string::npos) {
    return ColorDepth::TrueColor;
  }
  if (termName.find("256") != std::string::npos) return ColorDepth::Ansi256;
  return ColorDepth::Ansi16;
}

// COLORFGBG ("fg;bg", set by some terminals) is the one cheap hint about the background;
// without it the background counts as dark.
bool detectDark() {
  std::string fgbg = platform::GetenvOr("COLORFGBG");
  auto pos = fgbg.rfind(';');
  if (fgbg.empty() || pos == std::string::npos) return true;
  std::string bg = fgbg.substr(pos + 1);
  if (bg.empty() || bg.find_first_not_of("0123456789") != std::string::npos) return true;
  int code = std::atoi(bg.c_str());
  // Only the text after the last ';' counts, and it must be all digits: "15;0" gives 0 and dark,
  // "0;15" gives 15 and light; 7 and 15 are the only codes treated as light.
  return !(code == 7 || code == 15);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Three digits are each doubled, six are taken as they are, and any other length or a non-hex
// digit (hexDigit's -1) yields nothing: "#1f0" becomes 11 ff 00, that is r=17, g=255, b=0, while a
// lone "#" has length 0 and fails.
std::optional<Rgb> ParseHexColor(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  std::array<int, 6> d{};
  if (hex.size() == 3) {
    for (int i = 0; i < 3; ++i) d[2 * i] = d[2 * i + 1] = hexDigit(hex[i]);
  } else if (hex.size() == 6) {
    for (int i = 0; i < 6; ++i) d[i] = hexDigit(hex[i]);
  } else {
    return std::nullopt;
  }
  for (int v : d) {
    if (v < 0) return std::nullopt;
  }
  return Rgb{d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]};
}

namespace {

int distance2(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Nearest entry of the xterm 256-colour palette above the first 16 (the 6x6x6 cube or the
// grey ramp), whose values do not depend on the terminal's theme.
int toAnsi256(Rgb c) {
  static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
  // cubeIndex picks the nearest of the six levels for one channel: 100 gives 1 (level 95), and 200
  // gives (200-35)/40 = 4 (level 215).
  auto cubeIndex = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int ri = cubeIndex(c.r), gi = cubeIndex(c.g), bi = cubeIndex(c.b);
  Rgb cube{levels[ri], levels[gi], levels[bi]};
  int avg = (c.r + c.g + c.b) / 3;
  // Averages above 238 take the last ramp step, 23, whose value is 8+230 = 238.
  int grayIndex = avg > 238 ? 23 : (avg - 3) / 10;
  if (grayIndex < 0) grayIndex = 0;
  int gv = 8 + 10 * grayIndex;
  Rgb gray{gv, gv, gv};
  // The grey ramp wins only when strictly closer: (100,100,100) lies at squared distance 75 from
  // cube (95,95,95), and grey index (100-3)/10 = 9 has value 98 at distance 12, so the result is
  // 232+9 = 241.
  if (distance2(c, gray) < distance2(c, cube)) return 232 + grayIndex;
  return 16 + 36 * ri + 6 * gi + bi;
}

// Nearest of the sixteen basic colours, at xterm's default values.
int toAnsi16(Rgb c) {
  static constexpr Rgb palette[16] = {
      {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},  {0, 0, 238}, {205, 0, 205},
      {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
      {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    // The strict comparison keeps the lower index on a tie.
    if (distance2(c, palette[i]) < distance2(c, palette[best])) best = i;
  }
  return best;
}

// Decodes one UTF-8 code point at `i` (advancing it); an invalid byte counts as one code
// point, shown as U+FFFD.
char32_t decode(std::string_view s, size_t& i) {
  size_t width = 1;
  const long cp = util::DecodeRune(s.substr(i), width);
  i += width;
  return cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
}

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isZeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// The result always holds at least one line, and a trailing newline adds a final empty one. CRLF
// counts as one break because its '\r' is skipped, a lone '\r' stays in the text, and each tab
// becomes four spaces before widths are measured.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.emplace_back();
    } else if (c == '\t') {
      lines.back() += "    ";
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

std::string wrapSgr(const std::string& params, const std::string& text) {
  // Empty parameters or empty text come back unchanged, so unstyled or empty fragments never get a
  // stray reset.
  if (params.empty() || text.empty()) return text;
  return "\x1b[" + params + "m" + text + "\x1b[0m";
}

}  // namespace

// This runs inside call_once, so depth and background are detected together the first time either
// getter needs one of them.
void Renderer::detect() const {
  depth_ = detectDepth(out_);
  dark_ = detectDark();
}

// A forced depth is read under the mutex and overrides detection even after detection has run;
// otherwise call_once makes every caller wait for the single detection before depth_ is read.
ColorDepth Renderer::Depth() const {
  {
    std::lock_guard lock(mu_);
    if (forced_depth_) return *forced_depth_;
  }
  std::call_once(detected_, [this] { detect(); });
  return depth_;
}

void Renderer::SetColorDepth(ColorDepth depth) {
  std::lock_guard lock(mu_);
  forced_depth_ = depth;
}

bool Renderer::HasDarkBackground() const {
  {
    std::lock_guard lock(mu_);
    if (forced_dark_) return *forced_dark_;
  }
  std::call_once(detected_, [this] { detect(); });
  return dark_;
}

void Renderer::SetHasDarkBackground(bool dark) {
  std::lock_guard lock(mu_);
  forced_dark_ = dark;
}

BorderChars RoundedBorder() { return BorderChars{}; }

std::string ColorSequence(std::string_view hex, ColorDepth depth, bool background) {
  auto rgb = ParseHexColor(hex);
  if (!rgb) return "";
  // An unreadable colour gives "" before the depth is looked at.
  switch (depth) {
    case ColorDepth::None:
      return "";
    case ColorDepth::TrueColor:
      return std::string(background ? "48" : "38") + ";2;" + std::to_string(rgb->r) + ";" +
             std::to_string(rgb->g) + ";" + std::to_string(rgb->b);
    case ColorDepth::Ansi256:
      return std::string(background ? "48" : "38") + ";5;" + std::to_string(toAnsi256(*rgb));
    case ColorDepth::Ansi16: {
      int idx = toAnsi16(*rgb);
      // Palette indices 0-7 map to 30-37 and 8-15 map to 90-97, and a background adds 10: index 9
      // gives 91, or 101 as a background.
      int code = idx < 8 ? 30 + idx : 90 + idx - 8;
      return std::to_string(background ? code + 10 : code);
    }
  }
  // Reached only for a depth value outside the four named ones.
  return "";
}

namespace {

// Length of the escape sequence starting at `i` (CSI or OSC), or 0 when there is none.
size_t escapeLength(std::string_view text, size_t i) {
  // A byte other than ESC, or a lone ESC at the very end, gives 0 and is then decoded as an
  // ordinary code point. ESC followed by anything other than '[' or ']' makes a two-byte sequence.
  if (text[i] != '\x1b' || i + 1 >= text.size()) return 0;
  size_t j = i + 2;
  if (text[i + 1] == '[') {  // CSI: parameters, then one final byte in @..~
    while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
    if (j < text.size()) ++j;
  } else if (text[i + 1] == ']') {  // OSC: up to BEL or ESC backslash
    while (j < text.size() && text[j] != '\a' &&
           !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\')) {
      ++j;
    }
    if (j < text.size()) j += text[j] == '\a' ? 1 : 2;
  }
  // An unterminated CSI or OSC runs to the end of the text, and the min keeps the length inside
  // it.
  return std::min(j, text.size()) - i;
}

int codePointWidth(char32_t cp) {
  // Control bytes, DEL and the listed zero-width marks take no cell, which is also how a stray
  // '\r' is measured.
  if (cp < 0x20 || cp == 0x7F || isZeroWidth(cp)) return 0;
  return isWide(cp) ? 2 : 1;
}

}  // namespace

// "\x1b[1m漢a" counts the escape as 0, 漢 as 2 and a as 1, giving 3.
int CellWidth(std::string_view text) {
  int width = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (size_t esc = escapeLength(text, i)) {
      i += esc;
      continue;
    }
    width += codePointWidth(decode(text, i));
  }
  return width;
}

std::string TruncateCells(std::string_view text, int width) {
  std::string out;
  int used = 0;
  bool styled = false;
  size_t i = 0;
  while (i < text.size()) {
    if (size_t esc = escapeLength(text, i)) {
      out.append(text.substr(i, esc));
      styled = true;
      i += esc;
      continue;
    }
    size_t begin = i;
    int w = codePointWidth(decode(text, i));
    // The first code point that does not fit ends the output, so a wide character straddling the
    // limit is dropped whole: "ab漢c" at width 3 gives "ab". Escapes after the cut are lost, and
    // the reset is added whenever any escape was copied, even one that was itself a reset.
    if (used + w > width) {
      if (styled) out += "\x1b[0m";
      return out;
    }
    used += w;
    out.append(text.substr(begin, i - begin));
  }
  return out;
}

// The single-hex overloads use the same colour on light and dark backgrounds.
Style Style::Foreground(std::string_view hex) const {
  return Foreground(AdaptiveColor{std::string(hex), std::string(hex)});
}
Style Style::Foreground(AdaptiveColor color) const {
  Style s = *this;
  s.fg_ = std::move(color);
  return s;
}
Style Style::Background(std::string_view hex) const {
  return Background(AdaptiveColor{std::string(hex), std::string(hex)});
}
Style Style::Background(AdaptiveColor color) const {
  Style s = *this;
  s.bg_ = std::move(color);
  return s;
}
Style Style::Bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}
// Negative amounts become 0; like every builder, this copies *this and changes only its own field,
// so one base style can feed many.
Style Style::Padding(int vertical, int horizontal) const {
  Style s = *this;
  s.pad_v_ = vertical < 0 ? 0 : vertical;
  s.pad_h_ = horizontal < 0 ? 0 : horizontal;
  return s;
}
Style Style::Border(BorderChars chars) const {
  Style s = *this;
  s.border_ = std::move(chars);
  return s;
}
Style Style::BorderForeground(std::string_view hex) const {
  return BorderForeground(AdaptiveColor{std::string(hex), std::string(hex)});
}
Style Style::BorderForeground(AdaptiveColor color) const {
  Style s = *this;
  s.border_fg_ = std::move(color);
  return s;
}

std::string Style::Render(std::string_view text) const {
  ColorDepth depth = renderer_ ? renderer_->Depth() : ColorDepth::None;
  // Without a renderer, or at ColorDepth::None, the background is never asked for and no
  // parameters are gathered, so every wrapSgr below returns its text unchanged.
  bool dark = depth == ColorDepth::None || !renderer_ || renderer_->HasDarkBackground();
  auto pick = [dark](const AdaptiveColor& c) -> const std::string& {
    return dark ? c.Dark : c.Light;
  };

  std::string params;
  auto add = [&params](const std::string& p) {
    if (p.empty()) return;
    if (!params.empty()) params += ';';
    params += p;
  };
  // Parameters join with ';' in a fixed order: bold, then foreground, then background, for example
  // "1;38;5;241".
  if (depth != ColorDepth::None) {
    if (bold_) add("1");
    if (fg_) add(ColorSequence(pick(*fg_), depth, false));
    if (bg_) add(ColorSequence(pick(*bg_), depth, true));
  }
  // The border gets its own parameters, so border pieces carry only their foreground and never the
  // body's bold or background.
  std::string borderParams;
  if (depth != ColorDepth::None && border_fg_) {
    borderParams = ColorSequence(pick(*border_fg_), depth, false);
  }

  std::vector<std::string> lines = splitLines(text);
  int width = 0;
  // For lines "ab" and "漢字x" the width is 5; with horizontal padding 1, "ab" becomes " ab    " (7
  // cells), and the border's inner run is 7.
  for (const auto& line : lines) width = std::max(width, CellWidth(line));

  std::string hpad(static_cast<size_t>(pad_h_), ' ');
  std::vector<std::string> body;
  std::string blank(static_cast<size_t>(width + 2 * pad_h_), ' ');
  // Padding lines span the full padded width and carry the body's parameters, so a background also
  // covers them.
  for (int i = 0; i < pad_v_; ++i) body.push_back(wrapSgr(params, blank));
  for (const auto& line : lines) {
    // Shorter lines are filled to the block's width so a background or a frame stays square.
    std::string fill(static_cast<size_t>(width - CellWidth(line)), ' ');
    std::string filled = hpad + line + fill + hpad;
    body.push_back(wrapSgr(params, filled));
  }
  for (int i = 0; i < pad_v_; ++i) body.push_back(wrapSgr(params, blank));

  if (border_) {
    int inner = width + 2 * pad_h_;
    std::vector<std::string> framed;
    framed.push_back(
        wrapSgr(borderParams, border_->TopLeft + repeat(border_->Top, inner) + border_->TopRight));
    for (const auto& line : body) {
      // Each side piece is wrapped on its own, so the body line's reset and the border's reset
      // never cut into each other's colour.
      framed.push_back(wrapSgr(borderParams, border_->Left) + line +
                       wrapSgr(borderParams, border_->Right));
    }
    framed.push_back(wrapSgr(
        borderParams, border_->BottomLeft + repeat(border_->Bottom, inner) + border_->BottomRight));
    body = std::move(framed);
  }

  std::string out;
  // Lines are joined with '\n', with no trailing newline.
  for (size_t i = 0; i < body.size(); ++i) {
    if (i > 0) out += '\n';
    out += body[i];
  }
  return out;
}

}  // namespace term
